#include "frame/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "frame/hints.h"
#include "frame/signals.h"

extern char** environ;

namespace feldkorb {
namespace {

void FlushNothing() {}
void LeaveCursor(bool) {}
InterpreterConsole interpreterConsole = {FlushNothing, LeaveCursor};

// In the child between vfork and exec, which shares the program's memory
// while the program waits, so only system calls. The interpreter is sent
// SIGTERM when the program dies, however it dies, so it never outlives the
// run (and can still remove what it was writing). While it runs, the
// keyboard's signals are its own.
[[noreturn]] void StartInterpreter(pid_t parent, const char* path, char* const* arguments,
                                   int report, const sigset_t* mask, bool terminalStopIgnored) {
  // The defaults first: the program's own handler would catch the signal
  // sent at its death, and the interpreter would live on; and none of its
  // handlers may run here, on the program's memory. Signals stay blocked
  // until then.
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (const RunSignal& run : kRunSignals) {
    if (run.defaultInInterpreter) sigaction(run.number, &byDefault, nullptr);
  }
  if (!terminalStopIgnored) sigaction(SIGTTOU, &byDefault, nullptr);
  sigprocmask(SIG_SETMASK, mask, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // the program died before prctl
  execve(path, arguments, environ);
  const int code = errno;
  ssize_t ignored = write(report, &code, sizeof code);
  (void)ignored;
  _exit(127);
}

}  // namespace

int AwaitChild(pid_t pid, std::chrono::milliseconds patience, bool interpreter) {
  // Readable when the child has ended, so the wait ends at once; without it,
  // short sleeps.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  bool haveBreak = false, asked = false;
  Clock::time_point since;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (BreakRequested()) {
      if (!haveBreak) {
        haveBreak = true;
        since = Clock::now();
      }
      if (!asked && Since(since, patience)) {
        // A Ctrl+C sent to the program alone reaches the child as one. A
        // stopped child acts on it only once continued: then it can still
        // remove what it was writing.
        kill(pid, interpreter && BreakSignal() == SIGINT ? SIGINT : SIGTERM);
        kill(pid, SIGCONT);
        asked = true;
        since = Clock::now();
      } else if (asked && Since(since, kGrace)) {
        kill(pid, SIGKILL);
      }
    } else if (interpreter && PauseRequested()) {
      // Ctrl+Z stops the interpreter by itself; a pause sent to the program
      // alone stops it here. The shell sees the run stopped once the program
      // is, and a run continued goes on with its interpreter.
      kill(pid, SIGSTOP);
      PauseCheck();
      kill(pid, SIGCONT);
      interpreterConsole.showCursor(true);
    }
    if (ended >= 0) {
      pollfd child = {ended, POLLIN, 0};
      poll(&child, 1, kSliceMs);
    } else {
      usleep(5 * 1000);
    }
  }
  if (ended >= 0) close(ended);
  return status;
}

void SetInterpreterConsole(const InterpreterConsole& console) { interpreterConsole = console; }

namespace {
InRunInterpreter inRunInterpreter = nullptr;
}  // namespace

void SetInRunInterpreter(InRunInterpreter interpreter) { inRunInterpreter = interpreter; }

std::string OwnInterpreter() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "command";
  std::string path(self, static_cast<std::size_t>(length));
  path.resize(path.rfind('/'));
  return path + "/../libexec/feldkorb/command";
}

bool RunShell(const Text& command, Site site) {
  Enter(site);
  if (command.Length() > kMaxCommandLength) {
    NoteLongCommand(command.Length(), kMaxCommandLength);
    FatalError(kIllegalCall);
  }
  std::string interpreter;
  bool named = false;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "COMSPEC=", 8) == 0) {
      interpreter = *entry + 8;
      named = true;
      break;
    }
  }
  if (!named && !inRunInterpreter) interpreter = OwnInterpreter();
  // A relative name would be looked up from the current directory, which
  // may hold anything that a page came with.
  if (named && (interpreter.empty() || interpreter[0] != '/')) {
    NoteRelativeComspec(interpreter);
    FatalError(kIllegalCall);
  }
  // What the interpreter may write comes after the console text so far.
  interpreterConsole.flush();
  if (!named && inRunInterpreter) {
    // No process, so no cursor shown for one and no printer key handed to
    // one: the run's requests stay the run's while it copies.
    const bool done = inRunInterpreter(std::string(command.View())) == 0;
    if (!done) BreakCheck();
    return done;
  }
  std::string switchC = "/C";
  std::string line(command.View());
  std::vector<char*> arguments = {interpreter.data()};
  if (!command.Empty()) {
    arguments.push_back(switchC.data());
    arguments.push_back(line.data());
  }
  arguments.push_back(nullptr);

  // The printer-copy key belongs to the interpreter while it runs. Ctrl+C
  // stays a break request: it reaches the interpreter too (at the terminal,
  // or passed on by the wait), and the run ends as a break.
  struct sigaction ignore = {}, savedQuit;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGQUIT, &ignore, &savedQuit);
  interpreterConsole.showCursor(true);

  // The child tells an exec that failed through this pipe; an exec that
  // works closes it.
  int report[2];
  int failed = pipe2(report, O_CLOEXEC) == 0 ? 0 : errno;
  pid_t pid = -1;
  if (failed == 0) {
    const pid_t parent = getpid();
    const bool terminalStopIgnored = CallerIgnoresTerminalStop();
    // vfork: a copy of the program's memory would cost more than the copy
    // of a small page.
    sigset_t all, mask;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &mask);
    pid = vfork();
    if (pid == 0) {
      StartInterpreter(parent, interpreter.c_str(), arguments.data(), report[1], &mask,
                       terminalStopIgnored);
    }
    if (pid < 0) failed = errno;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    close(report[1]);
    int code;
    ssize_t got;
    while ((got = read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof code)) failed = code;
    close(report[0]);
  }
  int status = 0;
  if (pid > 0) status = AwaitChild(pid, std::chrono::milliseconds(0), true);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  interpreterConsole.showCursor(false);
  const bool done = failed == 0 && pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // A copy ended by a request to end the run is a break, not a failed copy.
  // A copy that was made is the caller's to put in order first (what belongs
  // with the new working copy); its next check acts on the request.
  if (!done) BreakCheck();
  if (failed != 0) {
    const Error error = SystemError(failed, Operation::kStart);
    if (error != kOutOfMemory) {
      if (failed == EMFILE || failed == ENFILE) {
        NoteInterpreterFilesExhausted();
      } else {
        NoteInterpreterNotStarted(interpreter, named);
      }
    }
    FatalError(error);
  }
  return done;
}

}  // namespace feldkorb
