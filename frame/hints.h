// Advice for the ends of a run that the report alone does not explain to a
// user on Linux: one German line on standard error, written after the report
// (or the summary) and before the key prompt.
//
// - The causes are noted where they are known; the end of the run asks for
//   the hint that fits its exit status, and the notes are forgotten then.
// - Causes: lines that held an LF byte (a page with LF line ends, read as few
//   long lines) and an end with status 0, 5 or 14; a file name beginning with
//   "-" that could not be copied (53); a command line over the limit (5); an
//   interpreter that could not be started (5); a failed copy whose cause the
//   program can see (several names, a directory, a directory or working copy
//   that cannot be written: 53); a page that is UTF-16, compressed or binary;
//   a line too long for the store (14); field tags that the start patterns
//   did not take (0); a directory that could not be claimed (70) or went
//   unclaimed; a file that could not be used (75, which and why); console
//   text that was lost (61); a COMSPEC that is no absolute path and too many
//   open files for the interpreter (5); a page taken among entries that
//   differ only in case (any end whose own causes give no hint).
// - Standard output, the files and the exit status never depend on a hint; a
//   run without such a cause writes nothing to standard error.
#ifndef FELDKORB_FRAME_HINTS_H_
#define FELDKORB_FRAME_HINTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace feldkorb {

// A line read held an LF byte that did not end it.
void NoteLineFeedInLine();
// The copy of `fileName` failed.
void NoteFailedCopy(std::string_view fileName);
// RunShell refused a command of `length` characters, `limit` being allowed.
void NoteLongCommand(int length, int limit);
// RunShell could not start the interpreter at `path`; `fromComspec` when
// COMSPEC named it.
void NoteInterpreterNotStarted(std::string_view path, bool fromComspec);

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

// Who holds a claimed directory, as far as the system shows it.
struct ClaimHolder {
  bool found = false;   // the system lists a lock on the directory
  long pid = 0;         // 0: no process shown
  long uid = -1;        // -1: not shown
  std::string user;     // the user's name, "" when not known
  std::string program;  // its command name, "" when not known
  bool feldkorb = false;
};
// The current `directory` is claimed by another process (70).
void NoteDirectoryHeld(std::string_view directory, const ClaimHolder& holder);
// The current `directory` could not be opened to be claimed (70).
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

// What a page's first bytes say it is.
enum class PageKind { kText, kUtf16Le, kUtf16Be, kUtf16Bom, kGzip, kZip, kPdf, kBinary };
PageKind KindOfPage(std::string_view firstBytes);

// A count with a dot between groups of three digits (60.170).
std::string GroupedCount(long long count);

// The hint line (ended with "\n") for a run that ends with `status`, or ""
// when none fits; the notes are forgotten either way.
std::string TakeHint(int status);

// Writes TakeHint(status) to standard error. On a terminal the line ends
// with CR LF, so that the cursor stands at the start of the next row whatever
// the terminal's output mode.
void WriteHint(int status);

// Where WriteHint writes: standard error unless replaced; -1 writes nothing.
// In-process runs whose standard error is a log (the fuzzers) turn it off.
void SetHintOutput(int fd);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_HINTS_H_
