// What a run notes for its hint: the causes of its end that the report alone
// does not explain, as plain values.
//
// - A cause is noted where it is seen, and what its hint tells of the file
//   system (whether a name is a directory, who owns a file, what a page is)
//   is looked up there and then: the hint tells what the run met, even where
//   a file has changed by the end, and its text needs these values alone
//   (frame/hint_texts.h).
// - The end of the run takes the notes (TakeNotes) and so forgets them; the
//   program's arguments are kept from one run to the next.
// - Callers reach these through frame/hints.h, which writes the hint.
#ifndef FELDKORB_FRAME_NOTES_H_
#define FELDKORB_FRAME_NOTES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "frame/page_kind.h"

namespace feldkorb {

// Why a file could not be used; the hint names the file and the cause.
enum class FileFault {
  kReadOnly,      // a regular file without any write bit
  kNotRemovable,  // an output that may not be removed to be made anew
  kDirectory,
  kNotRegular,  // a link (for reading), a FIFO, a device or a socket
  kChanged,     // another entry appeared under the name while it was made
  kNoAccess,    // the system refused the access (EACCES, EPERM)
  kSystem,      // any other refusal of the system, by its error number
  kForeign,     // a working copy of another user, or with more than one name
  kRunsOwn,     // the page is one of the files that the run writes
};

// Who holds a claimed directory, as far as the system shows it.
struct ClaimHolder {
  bool found = false;   // the system lists a lock on the directory
  long pid = 0;         // 0: no process shown
  long uid = -1;        // -1: not shown
  std::string user;     // the user's name, "" when not known
  std::string program;  // its command name, "" when not known
  bool feldkorb = false;
};

// A user other than the run's own that a file belongs to.
struct Owner {
  long uid = -1;
  std::string name;  // from the local user list, "" where it has none
};

// What the program itself sees of a copy that failed, after the
// interpreter's own reasons, which it does not see.
enum class CopyFault {
  kNone,                 // nothing the program can see
  kDashName,             // the name begins with "-": taken for an option
  kSeveralNames,         // more names than one: `copyName` is what was looked for
  kDirectory,            // `copyName`, the page as resolved, is a directory
  kFilesExhausted,       // the run has no room for the files of a copy (EMFILE)
  kUnwritableDirectory,  // the current directory `copyName` may not be written
  kReadOnlyCopy,         // the working copy `copyName` has no write bit
  kForeignCopy,          // the working copy `copyName` belongs to `copyOwner`
};

struct Notes {
  // The page and its lines.
  PageKind pageKind = PageKind::kText;
  bool lineFeed = false;         // a line held an LF byte that did not end it
  unsigned long lineNumber = 0;  // the line in hand at the end, from 1; 0: none
  std::size_t lineLength = 0;    // its LF bytes count
  long long untakenTags = 0;     // field tags that no start pattern took
  std::string typedName;         // "": no page was taken among twins
  std::string takenName;
  // The copy and the interpreter.
  CopyFault copyFault = CopyFault::kNone;
  std::string copyName;
  std::size_t copyNames = 0;  // kSeveralNames: the names given
  Owner copyOwner;            // kForeignCopy
  int commandLength = 0;      // 0: no command was refused
  int commandLimit = 0;
  bool interpreterFailed = false;
  std::string interpreter;
  bool fromComspec = false;
  bool relativeComspec = false;
  bool filesExhausted = false;  // when the interpreter was to start
  // The files.
  std::string faultyFile;  // the file behind a kPathFileAccess; "": none
  FileFault fault = FileFault::kSystem;
  int faultError = 0;
  // kForeign: the owner where it is another user; none where the file is
  // the run's user's own but has `faultLinks` names.
  std::optional<Owner> faultOwner;
  unsigned long faultLinks = 1;
  int consoleError = 0;  // 0: every console write went through
  // The claim of the directory.
  enum class Claim { kTaken, kHeld, kNotOpened, kUnclaimed } claim = Claim::kTaken;
  std::string directory;
  ClaimHolder holder;
  bool noReadPermission = false;
};

// A line read held an LF byte that did not end it.
void NoteLineFeedInLine();
// The copy of `fileName` failed; what the program can see of the cause is
// looked up now.
void NoteFailedCopy(std::string_view fileName);
// RunShell refused a command of `length` characters, `limit` being allowed.
void NoteLongCommand(int length, int limit);
// RunShell could not start the interpreter at `path`; `fromComspec` when
// COMSPEC named it.
void NoteInterpreterNotStarted(std::string_view path, bool fromComspec);
// The file `name` could not be used; the first such note stands.
void NoteFileFault(std::string_view name, FileFault fault, int error = 0);
// The working copy `name` belongs to the user `owner` or has `links` names:
// it is not the file that the run's copy made (kForeign).
void NoteForeignFile(std::string_view name, long owner, unsigned long links);
// Console text could not be written to standard output (`error`).
void NoteConsoleLost(int error);
// The interpreter could not be started: too many open files.
void NoteInterpreterFilesExhausted();
// COMSPEC names an interpreter by a relative path, which is never run.
void NoteRelativeComspec(std::string_view path);
// The page named as `typed` was taken as `taken`, one of several entries
// that differ from it only in case, none spelled as typed.
void NoteTakenAmongTwins(std::string_view typed, std::string_view taken);

// The program's arguments, for the causes of a failed copy.
void NoteArguments(int argc, const char* const* argv);

// The current `directory` is claimed by another process (kPermissionDenied).
void NoteDirectoryHeld(std::string_view directory, const ClaimHolder& holder);
// The current `directory` could not be opened to be claimed
// (kPermissionDenied).
void NoteDirectoryNotOpened(std::string_view directory, bool noReadPermission);
// The file system of `directory` has no locks: the run goes on unclaimed.
void NoteDirectoryUnclaimed(std::string_view directory);

// The first bytes that the first read of the input gave (at most a block).
void NoteFirstBytes(std::string_view bytes);
// The input line in hand as the run ended: its number, counted from 1, and
// its length (LF bytes in it count).
void NoteLineInHand(unsigned long number, std::size_t length);
// Tags <input, <select and <textarea on the lines searched that no start
// pattern took.
void NoteUntakenTags(long long count);

// The notes of the run so far; the run's notes start afresh.
Notes TakeNotes();

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_NOTES_H_
