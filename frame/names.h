// File names on a file system that tells upper from lower case.
//
// A name is matched, component by component, against the directory entries
// without regard to case: an entry spelled exactly as the name was typed
// wins; where none is, the user's own entries come before other users', and
// among them one spelled as the upper-cased name (a to z only), else the
// first match in byte order. So another user's twin never stands in for an
// entry that is there as typed, nor for one of the user's own. A component that matches nothing
// gets its upper-cased spelling, so a file that is created bears an
// upper-case name.
#ifndef FELDKORB_FRAME_NAMES_H_
#define FELDKORB_FRAME_NAMES_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace feldkorb {

std::string UpperName(std::string_view name);

// While one lives, one read of a directory serves every name resolved in it,
// and one look-up of the current directory's path every FullName: for names
// resolved one after another where nothing but the caller changes the
// directory meanwhile (a run in the directory that it claimed). A name taken
// from an earlier read is looked up before it is used, so an entry removed
// since makes the directory be read again. One at a time.
class DirectorySnapshot {
 public:
  DirectorySnapshot();
  ~DirectorySnapshot();
  DirectorySnapshot(const DirectorySnapshot&) = delete;
  DirectorySnapshot& operator=(const DirectorySnapshot&) = delete;
};

// `path` as the system sees it: with the current directory's path before it
// where it is relative (as given where that cannot be read).
std::string FullName(const std::string& path);

// The path to hand to the system for `name`, spelled as it was typed.
std::string ResolveName(std::string_view name);

// A look at a directory entry (lstat: a link is not followed): its status,
// or the error met.
struct EntryLook {
  bool looked = false;
  int error = 0;
  struct stat status = {};
};

// ResolveName's path for `name`, and whether, for some component, several
// entries matched and none was spelled as typed: one resolution for the
// file used and for telling which one it is. One look-up where the name
// exists as typed.
struct ResolvedName {
  std::string path;
  bool amongTwins = false;
  bool found = false;  // an entry was there for every component
  // The resolution's own look at `path` where it made one (a name that ends
  // in "/", "." or ".." may have none), for a caller that acts on what
  // stands there: no second look that could see another entry than the one
  // resolved.
  EntryLook entry;
};
ResolvedName ResolveAmongTwins(std::string_view name);

// ResolveName's resolution with its look at the entry (amongTwins is not
// told: the winner is taken without reading the directory where it can be).
ResolvedName ResolveEntry(std::string_view name);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_NAMES_H_
