// The permission bits of a file that the program makes anew (an output, the
// working copy). They are given to the call that creates the file, so that
// neither a default ACL of the directory nor a link planted under the name
// can widen them: `wanted` less the process's umask, narrowed to the bits
// of the file it replaces only where that file is the user's own regular
// file with one link. A link, another user's file or a file with a second
// name lends no bits.
#ifndef FELDKORB_FRAME_MODES_H_
#define FELDKORB_FRAME_MODES_H_

#include <sys/stat.h>
#include <sys/types.h>

namespace feldkorb {

// The process's file creation mask, left as it is.
mode_t CreationMask();

// The bits for a new file in the place of `old` (nullptr: nothing was there).
mode_t NewFileMode(mode_t wanted, const struct stat* old);

// While one lives, NewFileMode reads the mask and the user once, for the
// files that one step makes in a row (the working copy and the outputs made
// anew before it is put in place). Both are the process's own, which only
// the process itself changes, and no step does. Nested, the outer one
// serves.
class FileModesOfAStep {
 public:
  FileModesOfAStep();
  ~FileModesOfAStep();
  FileModesOfAStep(const FileModesOfAStep&) = delete;
  FileModesOfAStep& operator=(const FileModesOfAStep&) = delete;

 private:
  bool outermost_;
};

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_MODES_H_
