// The command interpreter's one command: copy SOURCE TARGET [/y] [>nul].
//
// Each name is quoted ("...") or a word without blanks; both follow the
// file-name rules of the program (matched without regard to case, the
// spelling as written first). Anything else is refused.
//
// - The copy is byte for byte. It replaces the target whole or not at all:
//   the bytes go into a file of their own beside the target, which takes
//   its place in one step when complete (exchanged with the entry there,
//   which is then removed, or renamed); a failure, or a signal that ends the
//   interpreter (SIGKILL aside), removes that file and leaves the old target
//   as it was.
// - What is replaced is the target's directory entry: a link, a pipe or a
//   device of that name is replaced by the new file, and what it points to
//   is never opened or touched. A regular target without any write bit, and
//   a directory, are refused. The new file gets the source's permission
//   bits less the umask, narrowed to those of the target it replaces where
//   that is the user's own file with one link, and the owner's write bit. A copy onto itself (the
//   source opened is the target's entry) makes nothing and is done.
// - The source is opened by the system's own walk of its path. A regular
//   source with holes keeps them in the copy.
// - The same code serves the interpreter program and a run that carries the
//   copy out itself (CarryOutForRun), without a second process.
#ifndef FELDKORB_COMMAND_COPY_H_
#define FELDKORB_COMMAND_COPY_H_

#include <optional>
#include <string>
#include <string_view>

namespace feldkorb {

struct CopyCommand {
  std::string source;
  std::string target;
  bool toNull = false;  // >nul: the command's messages are not shown
};

// The command read from one command line; nothing when it is not a copy of
// this form.
std::optional<CopyCommand> ParseCopy(std::string_view line);

// What CarryOut leaves of the signals that end a process once the copy is
// in place: as they were, or held (blocked) for a caller that exits next, so
// that a copy in place is never reported as ended by a signal.
enum class AfterCopy { kRelease, kHoldEndingSignals };

// Carries out the copy; false, with `message` set, when it fails. While a
// new copy is under way, the signals that end a process are handled here;
// the handlers found are put back afterwards.
bool CarryOut(const CopyCommand& command, std::string& message,
              AfterCopy after = AfterCopy::kRelease);

// What a run that carries out the copy itself, without a second process,
// asks of it. The run's own signal handlers stay; those signals that would
// end the process at once are taken for the copy, as the interpreter takes
// them.
struct CopyWatch {
  // Asked between the pieces of the copy and, while the source has nothing
  // to give, every kWatchSliceMs; false stops the copy, its new file gone
  // and the old target as it was.
  bool (*goOn)() = nullptr;
  // Once the new copy is complete, before it is put in place; it may end
  // the process (RemoveUnfinishedCopy then belongs to that end).
  void (*beforePlace)() = nullptr;
};
inline constexpr int kWatchSliceMs = 50;

struct RunCopy {
  enum class Outcome { kDone, kFailed, kStopped };
  Outcome outcome = Outcome::kFailed;
  // Done: the target as the system was given it, and the file now under
  // that entry (the new copy, or the target itself for a copy onto itself)
  // open for reading from its start; the caller closes it.
  std::string target;
  int fd = -1;
  std::string message;  // failed: as the interpreter would show it
};
RunCopy CarryOutForRun(const CopyCommand& command, const CopyWatch& watch);

// Removes the new file of a copy under way, where there is one: for an end
// of the process that the copy does not see (beforePlace ending the run).
void RemoveUnfinishedCopy();

// The interpreter: argv is {program, "/C", command line}. Returns the exit
// status: 0 done, 1 the copy failed, 2 the command was refused. A signal
// (SIGINT, SIGTERM, SIGHUP, ...) ends it as it would, its new copy gone.
int InterpreterMain(int argc, const char* const* argv);

}  // namespace feldkorb

#endif  // FELDKORB_COMMAND_COPY_H_
