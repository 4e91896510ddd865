// The start of a run: banner, file name, the copy to the working file.
#ifndef FELDKORB_FRAME_ENTRY_H_
#define FELDKORB_FRAME_ENTRY_H_

namespace feldkorb {

// Runs the program on its arguments; never returns.
[[noreturn]] void RunProgram(int argc, const char* const* argv);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_ENTRY_H_
