/*
 * Starts programs for tests and watches them from outside. A pseudo-terminal run collects what the
 * program writes into one growing buffer: the waiting calls read the master side while they test a
 * condition, so output moves only while a test waits. A tmux session instead renders the screen,
 * and its state comes back through tmux commands and a status file. Other helpers hold a
 * directory's lock from a second process, start a command apart from the terminal, build the
 * environment and read process facts from /proc. Forked children first tie their life to the
 * process that forked them, so an aborted test leaves none behind.
 */
#include "tests/pty_helper.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "tests/run_helper.h"

extern char** environ;

namespace feldkorb::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Wraps a word in single quotes, within which the shell expands nothing. A quote inside closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty word becomes
// '' and so still counts as an argument.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

// Call it first in a forked child, with the pid the parent took before the fork. The signal covers
// only a parent that dies after prctl; one that died before has already been replaced as parent,
// which the getppid comparison catches.
void DieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(125);
}

// The child takes the lock and then sends one byte, so when the constructor returns the outcome is
// settled. Each failure in the child exits without that byte, and holding_ becomes false.
DirectoryHolder::DirectoryHolder(const std::string& directory,
                                 const std::function<bool()>& becomeHolder) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    DieWithParent(parent);
    if (!becomeHolder()) _exit(1);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  // Without this the read below would wait forever on a child that exited early, since the
  // parent's own write end would keep the pipe from reaching its end.
  close(ready[1]);
  char byte;
  holding_ = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
}

DirectoryHolder::~DirectoryHolder() {
  // The lock goes with the child's descriptor when it dies, and the wait makes sure that it is
  // dead before the destructor returns.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// The new session has no controlling terminal, and input is at its end from the start. The pid
// comes back without a wait, so ending and reaping the process is left to the caller.
pid_t StartInBackground(Command& command, const std::string& directory, int out, int err) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    DieWithParent(parent);
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0) _exit(125);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    command.Exec(directory);
  }
  return pid;
}

// GoogleTest finds this by its name and prints a size as 80x25 in its messages.
void PrintTo(const TerminalSize& size, std::ostream* os) {
  *os << size.columns << "x" << size.rows;
}

PtyRun::PtyRun(const std::string& program, const std::string& directory,
               const std::vector<std::string>& arguments, TerminalSize size,
               const std::vector<std::string>& changes, PtyJob job) {
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // The screen target needs a terminal that takes control sequences; one
  // run without TERM (as under CI) would not get it.
  std::vector<std::string> withTerminal = changes;
  const char* term = getenv("TERM");
  if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") {
    // Put first, so that a TERM among the caller's changes still wins: ProgramEnvironment lets the
    // last change of a name hold.
    withTerminal.insert(withTerminal.begin(), "TERM=xterm");
  }
  Command command(std::move(args), ProgramEnvironment(withTerminal));
  winsize window = {};
  window.ws_col = static_cast<unsigned short>(size.columns);
  window.ws_row = static_cast<unsigned short>(size.rows);

  // In the background the stand-in tells the program's process here.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = getpid();
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    DieWithParent(parent);
    termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) == 0) {
      // Without this the terminal would turn each "\n" into "\r\n", and output_ would differ from
      // what the program wrote.
      mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      // With TOSTOP a process group in the background is stopped by SIGTTOU when it writes to the
      // terminal.
      if (job.stopOutput) mode.c_lflag |= TOSTOP;
      tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    // Set before the program starts, so that it finds the right size at its first look.
    ioctl(STDIN_FILENO, TIOCSWINSZ, &window);
    if (!job.background) command.Exec(directory);
    // The stand-in for the shell: it keeps the foreground, starts the
    // program in a group of its own and ends as the program ends.
    const pid_t shell = getpid();
    const pid_t program = fork();
    if (program < 0) _exit(125);
    if (program == 0) {
      DieWithParent(shell);
      setpgid(0, 0);
      command.Exec(directory);
    }
    // Both sides set the group, as either may run first. If the program has already been executed
    // this call fails, which does no harm because the child made the group itself.
    setpgid(program, program);
    // Sent only after the group exists, so the constructor never hands out a program_ that still
    // shares the shell's group.
    if (write(report[1], &program, sizeof program) != sizeof program) _exit(125);
    int status;
    while (waitpid(program, &status, 0) < 0) {
      if (errno != EINTR) _exit(125);
    }
    _exit(ExitStatus(status));
  }
  close(report[1]);
  program_ = pid_;
  if (job.background) {
    ssize_t got;
    while ((got = read(report[0], &program_, sizeof program_)) < 0 && errno == EINTR) {
    }
    if (got != sizeof program_) program_ = -1;
  }
  close(report[0]);
  // Programs started later must not inherit the master, or a copy in them would keep the terminal
  // alive after HangUp.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  if (program_ < 0) throw std::runtime_error("the program did not start in the background");
}

PtyRun::~PtyRun() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
}

// Waits up to `wait` for output and appends it to output_. Once closed_ is set there is nothing to
// poll, and the short sleep keeps WaitUntil from spinning until the process has ended.
void PtyRun::Pump(std::chrono::milliseconds wait) {
  if (closed_) {
    std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(10)));
    return;
  }
  pollfd terminal = {master_, POLLIN, 0};
  if (poll(&terminal, 1, static_cast<int>(wait.count())) <= 0) return;
  // Everything there is, so that one call drains a busy writer.
  for (;;) {
    char buffer[65536];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
      pollfd more = {master_, POLLIN, 0};
      if (poll(&more, 1, 0) <= 0) return;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    closed_ = true;  // EIO: the program and all it started have let go of the terminal
    return;
  }
}

// The condition is tested before the deadline, so it runs at least once even with a timeout of
// zero. Each Pump lasts at most 20 ms, or what is left: with 300 ms to go it waits 20, with 7 to
// go it waits 7. Thus conditions that no output announces, such as a changed terminal mode, are
// noticed too.
bool PtyRun::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // Once the program has ended and all it wrote is read, nothing changes.
    if (closed_ && !Running()) return condition();
    Pump(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                  std::chrono::milliseconds(20)));
  }
}

// Searches the collected output anew each time, so a text split over two reads is found. A `from`
// taken from an earlier output size skips what came before.
bool PtyRun::WaitForOutput(std::string_view text, std::size_t from,
                           std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] { return output_.size() >= from && output_.find(text, from) != std::string::npos; },
      timeout);
}

// Line editing and echo both off is taken as the sign that the program reads single keys.
bool PtyRun::WaitForKeyWait(std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        const termios mode = Mode();
        return (mode.c_lflag & (ICANON | ECHO)) == 0;
      },
      timeout);
}

// The terminal may take only part of the keys at once; the rest is sent in further rounds.
void PtyRun::Send(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = write(master_, keys.data(), keys.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error("cannot type at the terminal");
    keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The -1 keeps the destructor from closing the descriptor twice, and closed_ stops Pump from
// polling it. What was not yet read is lost.
void PtyRun::HangUp() {
  close(master_);
  master_ = -1;
  closed_ = true;
}

termios PtyRun::Mode() const {
  // On the master side the mode of the terminal's slave side is reported.
  termios mode = {};
  // Preset so that a failed tcgetattr, as after HangUp, looks like an ordinary line mode and not
  // like a wait for a key.
  mode.c_lflag = ICANON | ECHO;
  tcgetattr(master_, &mode);
  return mode;
}

// Reaps the process when it has ended and keeps its status, since waitpid can deliver that only
// once. Later calls answer from reaped_.
bool PtyRun::Running() {
  if (reaped_) return false;
  int status;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    reaped_ = true;
    status_ = ExitStatus(status);
  }
  return !reaped_;
}

// Waits for both the end of the process and the end of its output, so output_ is complete on
// success. Returns -1 on a timeout; otherwise status_ was set by the Running call that reaped the
// process.
int PtyRun::Finish(std::chrono::milliseconds timeout) {
  if (!WaitUntil([&] { return closed_ && !Running(); }, timeout)) return -1;
  return status_;
}

// A socket and configuration in a fresh directory keep this server apart from the user's own tmux.
// The program runs as a child of the window's shell, which then records the exit status, prints
// the prompt if there is one, and blocks in `read` so that the last screen stays readable.
TmuxScreen::TmuxScreen(const std::string& program, const std::string& directory,
                       const std::vector<std::string>& arguments, TerminalSize size,
                       const std::string& prompt) {
  char pattern[] = "/tmp/feldkorb-tmux-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  control_ = pattern;
  {
    std::ofstream configuration(control_ + "/tmux.conf");
    // Without the status line the window has all size.rows rows for the program.
    configuration << "set -g status off\n";
  }
  std::string command = "unset COMSPEC; " + ShellQuote(program);
  for (const auto& argument : arguments) command += " " + ShellQuote(argument);
  // The shell keeps the window open after the program, with nothing written.
  command += "; echo $? > " + ShellQuote(control_ + "/status");
  if (!prompt.empty()) command += "; printf %s " + ShellQuote(prompt);
  command += "; read rest";
  const RunResult result =
      RunProgram("/usr/bin/env", directory,
                 {"tmux", "-S", control_ + "/socket", "-f", control_ + "/tmux.conf", "new-session",
                  "-d", "-s", "feldkorb", "-x", std::to_string(size.columns), "-y",
                  std::to_string(size.rows), "-c", directory, command});
  started_ = result.status == 0;
}

TmuxScreen::~TmuxScreen() {
  if (started_)
    RunProgram("/usr/bin/env", "/", {"tmux", "-S", control_ + "/socket", "kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(control_, ignored);
}

// The file may exist before its line is complete. good() holds only if getline stopped at the
// newline: "12" without it reaches the end of the file and is tried again, "12\n" gives 12.
// Returns -1 on a timeout or if tmux did not start.
int TmuxScreen::Wait(std::chrono::milliseconds timeout) {
  std::string status;
  const bool ended = started_ && Eventually(
                                     [&] {
                                       std::ifstream file(control_ + "/status");
                                       return std::getline(file, status) && file.good();
                                     },
                                     timeout);
  return ended ? std::stoi(status) : -1;
}

std::vector<std::string> TmuxScreen::Rows() const {
  const RunResult result =
      RunProgram("/usr/bin/env", "/",
                 {"tmux", "-S", control_ + "/socket", "capture-pane", "-p", "-t", "feldkorb"});
  std::vector<std::string> rows;
  std::istringstream lines(result.out);
  for (std::string row; std::getline(lines, row);) {
    // For "ab  " the last other character is at 1, so erasing starts at 2. For a blank row npos +
    // 1 wraps to 0 and the whole row goes.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

// tmux reports the pid of the window's shell; the program is that shell's child and may not be
// forked yet, hence the wait. Returns -1 if none appears in time.
pid_t TmuxScreen::ProgramPid() const {
  const RunResult shell = RunProgram(
      "/usr/bin/env", "/",
      {"tmux", "-S", control_ + "/socket", "display", "-p", "-t", "feldkorb", "#{pane_pid}"});
  if (shell.status != 0) return -1;
  const pid_t shellPid = std::atoi(shell.out.c_str());
  pid_t program = -1;
  Eventually([&] {
    const std::vector<pid_t> children = ChildrenOf(shellPid);
    if (!children.empty()) program = children.front();
    return program > 0;
  });
  return program;
}

std::string TmuxScreen::Terminal() const {
  const RunResult result = RunProgram(
      "/usr/bin/env", "/",
      {"tmux", "-S", control_ + "/socket", "display", "-p", "-t", "feldkorb", "#{pane_tty}"});
  return result.out.substr(0, result.out.find('\n'));
}

void TmuxScreen::Resize(TerminalSize size) const {
  RunProgram("/usr/bin/env", "/",
             {"tmux", "-S", control_ + "/socket", "resize-window", "-t", "feldkorb", "-x",
              std::to_string(size.columns), "-y", std::to_string(size.rows)});
}

// Takes over the test's own environment, less COMSPEC and the changed names, then applies the
// changes in order. With TERM=xterm, TERM=vt100 and a bare LANG, the result has TERM=vt100 and no
// LANG.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& changes) {
  // "NAME=" for an entry or a change; a change without "=" names NAME too.
  auto nameOf = [](std::string_view entry) {
    const std::size_t equals = entry.find('=');
    return equals == std::string_view::npos ? std::string(entry) + "="
                                            : std::string(entry.substr(0, equals + 1));
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string name = nameOf(*entry);
    // COMSPEC is never inherited, so it is present only if a change sets it.
    bool replaced = name == "COMSPEC=";
    for (const auto& change : changes) replaced = replaced || nameOf(change) == name;
    if (!replaced) environment.emplace_back(*entry);
  }
  // The last change of a name holds; a name without "=" is removed.
  for (const auto& change : changes) {
    const std::string name = nameOf(change);
    std::erase_if(environment, [&](const std::string& entry) { return nameOf(entry) == name; });
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  return environment;
}

// In "12 (a b) S 1" the last ')' is at 7, so the state is the S at 9. Returns 0 if the process is
// gone, as no line can then be read.
char ProcessState(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  // The name in parentheses may hold blanks; the state follows the last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// Scans the numeric entries of /proc. A process that ends during the scan yields an empty line and
// is skipped; the order is that of the directory, not of age.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* processes = opendir("/proc");
  if (!processes) return children;
  while (const dirent* entry = readdir(processes)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file("/proc/" + name + "/stat");
    std::string stat;
    std::getline(file, stat);
    // After the name in parentheses: the state, then the parent's pid.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  closedir(processes);
  return children;
}

// Empty if there is no such process. Linux cuts this name to 15 characters, so a longer program
// name does not compare equal.
std::string ProcessName(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// Unlike PtyRun::WaitUntil this reads no terminal; it suits conditions on files and processes. The
// test comes before the look at the clock, so a condition that turns true during the last sleep
// still counts.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace feldkorb::testing
