// Runs the built program the way a user at a terminal sees it: on a
// pseudo-terminal of its own (raw bytes, keys, terminal mode) or in a tmux
// window (the screen as it is left, cell by cell); and the pieces that the
// terminal, signal and fault tests share.
#ifndef FELDKORB_TESTS_PTY_HELPER_H_
#define FELDKORB_TESTS_PTY_HELPER_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/run_helper.h"

namespace feldkorb::testing {

// Generous, so that a loaded machine never fails a test by being slow.
inline constexpr std::chrono::milliseconds kPatience{60000};

struct TerminalSize {
  int columns = 40;
  int rows = 12;
};
void PrintTo(const TerminalSize& size, std::ostream* os);

// How the program stands to its terminal: in the foreground process group
// (a session of its own, as a shell runs a command), or, as `command &`
// starts it, in a background group of the terminal's session, its parent a
// stand-in for the shell that keeps the foreground. `stopOutput` sets TOSTOP,
// so that a write from the background stops the writer.
struct PtyJob {
  bool background = false;
  bool stopOutput = false;
};

// A program on a new pseudo-terminal: the terminal is its controlling
// terminal and its standard input, output and error, set to `size` with
// TIOCSWINSZ before the program starts. Output post-processing (LF to CR LF)
// is off, so the bytes read are exactly the bytes the program wrote. The
// environment is the tests' own without COMSPEC, with a TERM that takes
// control sequences; `environment` entries (NAME=value) are added or replace
// the entries of that name, and NAME alone removes it.
// A program still running when the object goes is killed and reaped.
class PtyRun {
 public:
  PtyRun(const std::string& program, const std::string& directory,
         const std::vector<std::string>& arguments, TerminalSize size = {},
         const std::vector<std::string>& environment = {}, PtyJob job = {});
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // The program's process (in the background, the stand-in's child).
  pid_t pid() const { return program_; }
  // Everything read from the terminal so far.
  const std::string& output() const { return output_; }

  // Reads the terminal until `condition` holds; false when it still does
  // not after `timeout`, or when the program has ended without it. Reading
  // on keeps a program that writes much from blocking on a full terminal.
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = kPatience);
  // Waits until `text` stands in the output at or after `from`.
  bool WaitForOutput(std::string_view text, std::size_t from = 0,
                     std::chrono::milliseconds timeout = kPatience);
  // Waits until the terminal is in non-canonical mode without echo: the
  // program is waiting for a single key.
  bool WaitForKeyWait(std::chrono::milliseconds timeout = kPatience);

  // Types `keys` at the terminal.
  void Send(std::string_view keys);
  // Closes the terminal, as when its window is closed: the program is hung
  // up. Output not read so far is lost.
  void HangUp();
  // The terminal's current mode, as the program set it.
  termios Mode() const;
  // Whether the program has not ended yet (a stopped program is running).
  bool Running();
  // Reads all output until the program has ended; its exit status (128 + the
  // signal that ended it), or -1 when it has not ended after `timeout`.
  int Finish(std::chrono::milliseconds timeout = kPatience);

 private:
  // Reads what the terminal holds, waiting at most `wait` for it.
  void Pump(std::chrono::milliseconds wait);

  pid_t pid_ = -1;  // the child: the program, or the stand-in for the shell
  pid_t program_ = -1;
  int master_ = -1;
  bool closed_ = false;  // every slave side has been closed
  bool reaped_ = false;
  int status_ = -1;
  std::string output_;
};

// A program in a detached tmux window of exactly `size` (no status line), on
// a tmux server of its own that is ended with the object. The window stays
// after the program has ended, so the screen it left can be read; `prompt`
// is written there after the program, as a shell writes its prompt.
class TmuxScreen {
 public:
  TmuxScreen(const std::string& program, const std::string& directory,
             const std::vector<std::string>& arguments, TerminalSize size = {},
             const std::string& prompt = "");
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  // Whether tmux could be started at all.
  bool started() const { return started_; }
  // Waits until the program has ended: its exit status, or -1 on timeout.
  int Wait(std::chrono::milliseconds timeout = kPatience);
  // The rows of the window, top to bottom, trailing blanks dropped.
  std::vector<std::string> Rows() const;
  // The program's process, once it has started; -1 when it does not.
  pid_t ProgramPid() const;
  // The window's terminal, where a shell would write.
  std::string Terminal() const;
  // Gives the window a new size, as when the user resizes it.
  void Resize(TerminalSize size) const;

 private:
  std::string control_;  // socket, configuration and exit status
  bool started_ = false;
};

// In a child just forked from `parent`: the child is killed when the test
// process ends, even when the test process itself is killed.
void DieWithParent(pid_t parent);

// A process of its own that holds a lock (flock) on `directory` for the life
// of the object. `becomeHolder`, run in that process before it locks (as
// another user, under another name), returns false where it cannot.
class DirectoryHolder {
 public:
  explicit DirectoryHolder(
      const std::string& directory,
      const std::function<bool()>& becomeHolder = [] { return true; });
  ~DirectoryHolder();
  DirectoryHolder(const DirectoryHolder&) = delete;
  DirectoryHolder& operator=(const DirectoryHolder&) = delete;

  pid_t pid() const { return pid_; }
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// Starts `command` in `directory`, in a session of its own (no controlling
// terminal) and killed when the test process ends, with standard input from
// /dev/null and standard output and error on `out` and `err`: its process.
pid_t StartInBackground(Command& command, const std::string& directory, int out, int err);

// The tests' environment without COMSPEC, with `changes` (NAME=value) added
// or put in place of the entries of that name; a change NAME alone removes it.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& changes = {});

// The state letter of /proc/PID/stat ('R', 'S', 'T', 'Z', ...), or 0 when
// there is no such process.
char ProcessState(pid_t pid);

// The processes whose parent is `parent` (from /proc), and the name of a
// process (its comm), "" when there is no such process.
std::vector<pid_t> ChildrenOf(pid_t parent);
std::string ProcessName(pid_t pid);

// Waits until `condition` holds, looking again every few milliseconds;
// false when it still does not after `timeout`.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = kPatience);

}  // namespace feldkorb::testing

#endif  // FELDKORB_TESTS_PTY_HELPER_H_
