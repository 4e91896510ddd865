// Signals during a long scan or a copy that hangs, the run in a session of
// its own (no controlling terminal): breaks, a pause, the printer copy, and
// the processes the run starts, which never outlive it or hold it up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/pty_helper.h"
#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

using std::chrono_literals::operator""ms;

using Clock = std::chrono::steady_clock;

// A request to end the run, and its end: bounded, so a hang shows as a failure.
constexpr auto kPromptly = std::chrono::milliseconds(2000);

// The program in a new session, standard input from /dev/null, standard
// output and error into the files `stdout` and `stderr` of `logs`, so that
// nothing it writes can ever block it. Killed and reaped if still running
// when the object goes.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& directory, const std::vector<std::string>& arguments,
                const ScratchDir& logs, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> args = {FELDKORB_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    Command command(std::move(args), ProgramEnvironment(environment));
    const std::string out = logs / "stdout", err = logs / "stderr";
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot make the log files");
    pid_ = StartInBackground(command, directory, outFd, errFd);
    close(outFd);
    close(errFd);
  }
  ~BackgroundRun() {
    if (reaped_) return;
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t pid() const { return pid_; }

  // The exit status (128 + the signal that ended it), or -1 when the program
  // has not ended after `timeout`.
  int Wait(std::chrono::milliseconds timeout = kPatience) {
    Eventually(
        [&] {
          int status;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          reaped_ = true;
          status_ = ExitStatus(status);
          return true;
        },
        timeout);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

long FileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

class SignalTest : public ::testing::Test {
 protected:
  static const std::string& Page() {
    static const std::string page = ManyFields(200000);
    return page;
  }
  // Made once for all tests of the suite: a run over the page takes a moment.
  static const FullRun& Undisturbed() {
    static const FullRun results = UndisturbedRun(Page());
    return results;
  }

  void SetUp() override {
    Undisturbed();
    dir_.Write("page.html", Page());
  }

  // Starts the run and waits until it is scanning: the tag list has received
  // its first block.
  void StartScan(const std::vector<std::string>& environment = {}) {
    run_ = std::make_unique<BackgroundRun>(dir_.path(), std::vector<std::string>{"page.html"},
                                           logs_, environment);
    ASSERT_TRUE(Eventually([&] { return FileSize(dir_ / "FELDKORB.OUT") > 0; }))
        << "the scan did not start";
  }

  // Every output file holds whole lines of a full run: the beginning of what
  // an undisturbed run writes, ending with CR LF unless it is empty.
  void ExpectCompleteLinesOfFullRun() const {
    for (const auto& name : kOutputFiles) {
      const std::string written = dir_.Read(name);
      const std::string& full = Undisturbed().files.at(name);
      EXPECT_TRUE(StartsWith(full, written))
          << name << " (" << written.size() << " bytes) is not the beginning of a full run";
      EXPECT_TRUE(written.empty() || EndsWith(written, "\r\n")) << name << " ends inside a line";
    }
    EXPECT_LT(FileSize(dir_ / "FELDKORB.OUT"),
              static_cast<long>(Undisturbed().files.at("FELDKORB.OUT").size()))
        << "the run was not interrupted mid-scan";
  }

  // The run ended normally with its console text unchanged, and the printer
  // got all of it from the switch on, no more. The run does not wait for the
  // printer: its script marks the end of the copy (printed.done).
  void ExpectPrinterCopyOfTheEnd() const {
    ASSERT_TRUE(Eventually([&] { return logs_.Exists("printed.done"); }))
        << "the printer did not finish";
    const std::string out = logs_.Read("stdout");
    const std::string printed = logs_.Read("printed");
    EXPECT_TRUE(out == Undisturbed().run.out) << "console text differs";
    EXPECT_GT(printed.size(), std::string_view("\r\nGefunden: 200000 Muster\r\n").size());
    EXPECT_LT(printed.size(), out.size()) << "copied from before the switch";
    EXPECT_TRUE(EndsWith(out, printed)) << "the copy is not the end of the console text";
  }

  ScratchDir dir_, logs_;
  std::unique_ptr<BackgroundRun> run_;
};

class SignalBreakTest : public SignalTest, public ::testing::WithParamInterface<int> {};

// SIGINT, SIGTERM and SIGHUP are break requests: the run ends at the next
// statement with "*Unterbrochen*" right after the last name, every line
// written so far complete in the files, and status 128 + the signal.
TEST_P(SignalBreakTest, EndsRunWithCompleteLines) {
  const int signo = GetParam();
  StartScan();
  kill(run_->pid(), signo);
  ASSERT_EQ(run_->Wait(), 128 + signo);

  const std::string out = logs_.Read("stdout");
  constexpr std::string_view kInterrupted = "*Unterbrochen*";
  ASSERT_TRUE(EndsWith(out, kInterrupted))
      << out.substr(out.size() - std::min<size_t>(80, out.size()));
  const std::string shownBefore = out.substr(0, out.size() - kInterrupted.size());
  EXPECT_TRUE(StartsWith(Undisturbed().run.out, shownBefore))
      << "console text differs from a full run";
  EXPECT_TRUE(EndsWith(shownBefore, " ")) << "not right after a name and its blank";
  EXPECT_EQ(shownBefore.find("Gefunden:"), std::string::npos);
  EXPECT_EQ(logs_.Read("stderr"), "");
  ExpectCompleteLinesOfFullRun();
}

// The name of a signal for a test's name: "INT", "TERM", ...
std::string SignalName(int signo) {
  const char* abbreviation = sigabbrev_np(signo);
  return abbreviation ? abbreviation : std::to_string(signo);
}

// A CPU time limit (SIGXCPU) is a request to end the run like the others; it
// used to kill the run without a word, its files cut mid-line.
INSTANTIATE_TEST_SUITE_P(Breaks, SignalBreakTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGXCPU),
                         [](const auto& info) { return SignalName(info.param); });

// Standard output a pipe whose reader has stopped reading: the run waits in
// its console write, and a request to end it still ends it, promptly, with
// every line of the files complete. The handlers used to restart the write.
TEST_P(SignalBreakTest, EndsARunThatWaitsOnItsConsole) {
  const int signo = GetParam();
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  const std::vector<std::string> env = ProgramEnvironment();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DieWithParent(parent);
    setsid();
    const int none = open("/dev/null", O_RDWR);
    dup2(none, STDIN_FILENO);
    dup2(console[1], STDOUT_FILENO);
    dup2(none, STDERR_FILENO);
    close(console[0]);
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(FELDKORB_BINARY), const_cast<char*>("page.html"),
                               nullptr};
    std::vector<char*> envp;
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(console[1]);
  // The pipe is full once the run has written a pipe's worth of names.
  int status = 0;
  const bool waiting = Eventually([&] { return ProcessState(pid) == 'S'; });
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(waiting && ProcessState(pid) == 'S') << "the run does not wait on its console";
  const auto sent = Clock::now();
  kill(pid, signo);
  const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kPromptly);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(console[0]);
  ASSERT_TRUE(ended) << "the run waits on its console after the request";
  EXPECT_LT(Clock::now() - sent, kPromptly);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signo);
  ExpectCompleteLinesOfFullRun();
}

// Standard error a pipe whose reader has stopped reading, full before the
// run starts: the hint at the run's end waits in its write, and a request to
// end the run still ends it promptly, with the status of its end and the
// hint given up whole. Caught when the hint's write was retried for ever.
class SignalHintTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalHintTest, EndsARunThatWaitsOnStandardError) {
  const int signo = GetParam();
  ScratchDir dir, logs;
  int hint[2];
  ASSERT_EQ(pipe2(hint, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(hint[1], F_SETFL, O_NONBLOCK), 0);
  std::size_t filled = 0;
  const std::string filler(4096, 'x');
  for (ssize_t written; (written = write(hint[1], filler.data(), filler.size())) > 0;) {
    filled += static_cast<std::size_t>(written);
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(fcntl(hint[1], F_SETFL, 0), 0);  // the run gets a pipe that blocks
  const std::string out = logs / "stdout";
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(outFd, 0);
  Command command({FELDKORB_BINARY, "--help"}, ProgramEnvironment());
  const pid_t pid = StartInBackground(command, dir.path(), outFd, hint[1]);
  close(outFd);
  close(hint[1]);
  const std::string report = Banner() + Report("Datei nicht gefunden");
  // The report is out: the run waits in the hint's write.
  const bool waiting =
      Eventually([&] { return MaskAddress(ReadFile(out)) == report && ProcessState(pid) == 'S'; });
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(waiting && ProcessState(pid) == 'S') << "the run does not wait on standard error";
  const auto sent = Clock::now();
  kill(pid, signo);
  int status = 0;
  const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kPromptly);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the run waits on standard error after the request";
  EXPECT_LT(Clock::now() - sent, kPromptly);
  EXPECT_EQ(ExitStatus(status), 53);
  EXPECT_EQ(MaskAddress(ReadFile(out)), report);
  ASSERT_EQ(fcntl(hint[0], F_SETFL, O_NONBLOCK), 0);
  std::size_t held = 0;
  std::string buffer(65536, '\0');
  for (ssize_t got; (got = read(hint[0], buffer.data(), buffer.size())) > 0;) {
    held += static_cast<std::size_t>(got);
  }
  close(hint[0]);
  EXPECT_EQ(held, filled) << "a part of the hint was written";
}

INSTANTIATE_TEST_SUITE_P(Breaks, SignalHintTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGXCPU),
                         [](const auto& info) { return SignalName(info.param); });

// SIGTSTP stops the run at the next statement; SIGCONT lets it go on, and it
// ends exactly as a run that was never stopped.
TEST_F(SignalTest, StopAndContinueLeaveResultsUnchanged) {
  StartScan();
  kill(run_->pid(), SIGTSTP);
  ASSERT_TRUE(Eventually([&] { return ProcessState(run_->pid()) == 'T'; })) << "not stopped";
  const long stoppedAt = FileSize(dir_ / "FELDKORB.OUT");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ProcessState(run_->pid()), 'T');
  EXPECT_EQ(FileSize(dir_ / "FELDKORB.OUT"), stoppedAt) << "the scan went on while stopped";
  kill(run_->pid(), SIGCONT);
  ASSERT_EQ(run_->Wait(), 0);

  EXPECT_TRUE(logs_.Read("stdout") == Undisturbed().run.out) << "console text differs";
  for (const auto& name : kOutputFiles) {
    EXPECT_TRUE(dir_.Read(name) == Undisturbed().files.at(name)) << name << " differs";
  }
}

// Closing the terminal hangs the run up: it ends like a break, with every
// line written complete, and does not wait for a key at a terminal that is
// gone.
TEST_F(SignalTest, ClosingTheTerminalEndsRunLikeABreak) {
  PtyRun run(FELDKORB_BINARY, dir_.path(), {"page.html"});
  ASSERT_TRUE(run.WaitUntil([&] { return FileSize(dir_ / "FELDKORB.OUT") > 0; }))
      << "the scan did not start";
  run.HangUp();
  ASSERT_EQ(run.Finish(), 128 + SIGHUP);
  ExpectCompleteLinesOfFullRun();
}

// The one child of `parent` named `name`, once it is there and asleep (waiting
// on something); -1 when there is none after a while.
pid_t SleepingChild(pid_t parent, const std::string& name) {
  pid_t found = -1;
  Eventually([&] {
    for (const pid_t child : ChildrenOf(parent)) {
      if (ProcessName(child) == name && ProcessState(child) == 'S') found = child;
    }
    return found > 0;
  });
  return found;
}

bool Gone(pid_t pid) {
  const char state = ProcessState(pid);
  return state == 0 || state == 'Z';
}

// Whether the directory holds a copy under way (its `.feldkorb-XXXXXX` file).
bool HoldsUnfinishedCopy(const ScratchDir& dir) {
  const std::vector<std::string> names = dir.List();
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return StartsWith(name, ".feldkorb-"); });
}

struct CopyRequest {
  CopyWay way;
  int signo;
};
void PrintTo(const CopyRequest& c, std::ostream* os) {
  *os << CopyWayName(c.way) << " " << SignalName(c.signo);
}

class SignalCopyTest : public ::testing::TestWithParam<CopyRequest> {
 protected:
  // The run copies a FIFO that nobody writes: the copy waits for good, inside
  // the run or in the interpreter.
  void StartHangingCopy() {
    ASSERT_EQ(mkfifo((dir_ / "pipe.html").c_str(), 0644), 0);
    run_ = std::make_unique<BackgroundRun>(dir_.path(), std::vector<std::string>{"pipe.html"},
                                           logs_, CopyWayEnvironment(GetParam().way));
    ASSERT_TRUE(Eventually([&] { return HoldsUnfinishedCopy(dir_); })) << "no copy under way";
    if (GetParam().way == CopyWay::kInterpreter) {
      interpreter_ = SleepingChild(run_->pid(), "command");
      ASSERT_GT(interpreter_, 0) << "the interpreter did not start";
    } else {
      EXPECT_TRUE(ChildrenOf(run_->pid()).empty()) << "a second process copies";
    }
  }
  ScratchDir dir_, logs_;
  std::unique_ptr<BackgroundRun> run_;
  pid_t interpreter_ = -1;
};

// A termination request during the copy ends it (and the interpreter), and
// the run ends as a break within moments: "*Unterbrochen*" after the banner,
// 128 + the signal, no interpreter left, no file made. Caught when the wait
// for the interpreter went on through the request.
TEST_P(SignalCopyTest, TerminationEndsAHangingCopyAsABreak) {
  const int signo = GetParam().signo;
  StartHangingCopy();
  const auto sent = Clock::now();
  kill(run_->pid(), signo);
  ASSERT_EQ(run_->Wait(kPromptly), 128 + signo) << "not ended promptly";
  EXPECT_LT(Clock::now() - sent, kPromptly);
  if (interpreter_ > 0) {
    EXPECT_TRUE(Gone(interpreter_)) << "the interpreter is left running";
  }
  EXPECT_EQ(logs_.Read("stdout"), Banner() + "*Unterbrochen*");
  EXPECT_EQ(logs_.Read("stderr"), "");
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"pipe.html"});
}

// Ctrl+C sent to the program alone (kill -INT, not the terminal's group) is
// passed on to the interpreter: the copy used to go on, the signal ignored.
std::vector<CopyRequest> CopyRequests() {
  std::vector<CopyRequest> cases;
  for (const CopyWay way : kCopyWays) {
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) cases.push_back({way, signo});
  }
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Requests, SignalCopyTest, ::testing::ValuesIn(CopyRequests()),
                         [](const auto& info) {
                           return CopyWayName(info.param.way) + SignalName(info.param.signo);
                         });

// The interpreter dies with the program, even when the program is killed
// and can do nothing about it. Caught when it was left behind, orphaned.
TEST(SignalCopyKillTest, TheInterpreterDiesWithTheProgram) {
  ScratchDir dir, logs;
  ASSERT_EQ(mkfifo((dir / "pipe.html").c_str(), 0644), 0);
  BackgroundRun run(dir.path(), {"pipe.html"}, logs, CopyWayEnvironment(CopyWay::kInterpreter));
  const pid_t interpreter = SleepingChild(run.pid(), "command");
  ASSERT_GT(interpreter, 0) << "the interpreter did not start";
  kill(run.pid(), SIGKILL);
  ASSERT_EQ(run.Wait(), 128 + SIGKILL);
  EXPECT_TRUE(Eventually([&] { return Gone(interpreter); }, kPromptly))
      << "the interpreter outlived the program";
}

// The FIFO at `path` opened for writing once a reader has opened it (the
// interpreter's copy); -1 when none does.
int OpenOnceRead(const std::string& path) {
  int fd = -1;
  Eventually([&] {
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  });
  return fd;
}

void WriteTo(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

const std::string kCopiedPage = "<input name=\"vorname\">\r\n<input name=\"nachname\">\r\n";

// How a pause reaches a run whose interpreter copies: Ctrl+Z at the terminal
// (to both) or SIGTSTP to the program alone.
struct PauseWay {
  std::string name;
  bool keyboard;
  CopyWay copy = CopyWay::kInRun;
};
void PrintTo(const PauseWay& way, std::ostream* os) {
  *os << way.name << " " << CopyWayName(way.copy);
}

class SignalCopyPauseTest : public ::testing::TestWithParam<PauseWay> {};

// A pause during the copy pauses the whole run: the program stops with its
// interpreter, so the shell gets the terminal back; the program continued
// alone continues its interpreter, and the run ends as an undisturbed one.
// Caught when only the interpreter stopped and the program went on waiting
// for it, the shell blocked. A copy inside the run stops with the run.
TEST_P(SignalCopyPauseTest, StopsTheProgramWithItsInterpreter) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe.html").c_str(), 0644), 0);
  PtyRun run(FELDKORB_BINARY, dir.path(), {"pipe.html"}, {}, CopyWayEnvironment(GetParam().copy));
  const int writer = OpenOnceRead(dir / "pipe.html");
  ASSERT_GE(writer, 0) << "the copy did not start";
  WriteTo(writer, kCopiedPage.substr(0, 10));
  ASSERT_TRUE(Eventually([&] { return HoldsUnfinishedCopy(dir); })) << "no copy under way";
  // The run itself stands in for the interpreter where it copies.
  const pid_t interpreter =
      GetParam().copy == CopyWay::kInterpreter ? SleepingChild(run.pid(), "command") : run.pid();
  ASSERT_GT(interpreter, 0) << "the interpreter is not waiting in the copy";

  if (GetParam().keyboard) {
    run.Send("\x1a");
  } else {
    kill(run.pid(), SIGTSTP);
  }
  const auto bothStopped = [&] {
    return ProcessState(run.pid()) == 'T' && ProcessState(interpreter) == 'T';
  };
  EXPECT_TRUE(run.WaitUntil(bothStopped))
      << "program " << ProcessState(run.pid()) << ", interpreter " << ProcessState(interpreter);
  EXPECT_FALSE(run.WaitUntil([&] { return !bothStopped(); }, 300ms)) << "not stopped for good";

  kill(run.pid(), SIGCONT);
  EXPECT_TRUE(run.WaitUntil([&] {
    return ProcessState(run.pid()) != 'T' && ProcessState(interpreter) != 'T';
  })) << "the interpreter was not continued with the program";
  WriteTo(writer, kCopiedPage.substr(10));
  close(writer);
  ASSERT_EQ(run.Finish(), 0) << run.output();
  const FullRun undisturbed = UndisturbedRun(kCopiedPage);
  for (const auto& name : kOutputFiles) {
    EXPECT_TRUE(dir.Read(name) == undisturbed.files.at(name)) << name << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SignalCopyPauseTest,
    ::testing::Values(PauseWay{"CtrlZ", true, CopyWay::kInRun},
                      PauseWay{"TstpToTheProgram", false, CopyWay::kInRun},
                      PauseWay{"CtrlZ", true, CopyWay::kInterpreter},
                      PauseWay{"TstpToTheProgram", false, CopyWay::kInterpreter}),
    [](const auto& info) { return info.param.name + CopyWayName(info.param.copy); });

class SignalStoppedCopyTest : public ::testing::TestWithParam<int> {};

// A run ended while its interpreter is stopped continues the interpreter
// after the ending signal, so that it removes its unfinished copy and ends;
// the run ends as a break. Caught when the stopped interpreter was killed
// after the grace and its `.feldkorb-XXXXXX` file was left behind.
TEST_P(SignalStoppedCopyTest, AnEndedRunContinuesItsStoppedInterpreter) {
  const int signo = GetParam();
  ScratchDir dir, logs;
  ASSERT_EQ(mkfifo((dir / "pipe.html").c_str(), 0644), 0);
  BackgroundRun run(dir.path(), {"pipe.html"}, logs, CopyWayEnvironment(CopyWay::kInterpreter));
  const int writer = OpenOnceRead(dir / "pipe.html");
  ASSERT_GE(writer, 0) << "the copy did not start";
  WriteTo(writer, kCopiedPage.substr(0, 10));
  ASSERT_TRUE(Eventually([&] { return HoldsUnfinishedCopy(dir); })) << "no copy under way";
  const pid_t interpreter = SleepingChild(run.pid(), "command");
  ASSERT_GT(interpreter, 0) << "the interpreter is not waiting in the copy";
  kill(interpreter, SIGSTOP);
  ASSERT_TRUE(Eventually([&] { return ProcessState(interpreter) == 'T'; })) << "not stopped";

  const auto sent = Clock::now();
  kill(run.pid(), signo);
  ASSERT_EQ(run.Wait(kPromptly), 128 + signo) << "not ended promptly";
  EXPECT_LT(Clock::now() - sent, kPromptly);
  close(writer);
  EXPECT_TRUE(Eventually([&] { return Gone(interpreter); }, kPromptly));
  EXPECT_EQ(logs.Read("stdout"), Banner() + "*Unterbrochen*");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"pipe.html"});
}

INSTANTIATE_TEST_SUITE_P(Requests, SignalStoppedCopyTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return SignalName(info.param); });

// An `lpr` for the printer copy, the only program on PATH; the program's own
// interpreter is found beside it, not on PATH.
struct Printer {
  std::string name;
  std::string script;  // "" for no lpr at all; PRINTED stands for the copy's file
};

void PrintTo(const Printer& printer, std::ostream* os) { *os << printer.name; }

// A printer that takes the whole copy, then marks that it has.
const std::string kCatToPrinted = "#!/bin/sh\n/bin/cat > PRINTED && : > PRINTED.done\n";

class SignalPrinterFailureTest : public SignalTest,
                                 public ::testing::WithParamInterface<Printer> {};

std::string PathWithPrinter(const ScratchDir& bin, const Printer& printer,
                            const std::string& copy) {
  std::string script = printer.script;
  if (!script.empty()) {
    for (std::size_t at = script.find("PRINTED"); at != std::string::npos;
         at = script.find("PRINTED", at + copy.size())) {
      script.replace(at, 7, copy);
    }
    bin.Write("lpr", script);
    chmod((bin / "lpr").c_str(), 0755);
  }
  return "PATH=" + bin.path();
}

// SIGQUIT switches the printer copy on; a printer that cannot be started or
// that refuses the copy ends the run with error 57, every line complete.
TEST_P(SignalPrinterFailureTest, EndsRunWithDeviceError) {
  ScratchDir bin;
  StartScan({PathWithPrinter(bin, GetParam(), logs_ / "printed")});
  kill(run_->pid(), SIGQUIT);
  ASSERT_EQ(run_->Wait(), 57);

  const std::string out = MaskAddress(logs_.Read("stdout"));
  const std::string report = Report("Geräte-E/A-Fehler");
  ASSERT_TRUE(EndsWith(out, report)) << out.substr(out.size() - std::min<size_t>(160, out.size()));
  EXPECT_TRUE(StartsWith(Undisturbed().run.out, out.substr(0, out.size() - report.size())))
      << "console text differs from a full run";
  EXPECT_EQ(logs_.Read("stderr"), "");
  ExpectCompleteLinesOfFullRun();
}

INSTANTIATE_TEST_SUITE_P(Printers, SignalPrinterFailureTest,
                         ::testing::Values(Printer{"NoLpr", ""},
                                           Printer{"LprEndsAtOnce", "#!/bin/sh\nexit 0\n"}),
                         [](const auto& info) { return info.param.name; });

// A printer that takes the copy receives all console text from the switch
// on, byte for byte, and the run itself is not changed by it.
TEST_F(SignalTest, PrinterCopyReceivesConsoleTextFromTheSwitchOn) {
  ScratchDir bin;
  StartScan({PathWithPrinter(bin, {"Cat", kCatToPrinted}, logs_ / "printed")});
  kill(run_->pid(), SIGQUIT);
  ASSERT_EQ(run_->Wait(), 0) << logs_.Read("stderr");
  ExpectPrinterCopyOfTheEnd();
  for (const auto& name : kOutputFiles) {
    EXPECT_TRUE(dir_.Read(name) == Undisturbed().files.at(name)) << name << " differs";
  }
}

class SignalCopyPrinterTest : public ::testing::TestWithParam<CopyWay> {};

// The printer key during the copy: inside the run it is the run's, so the
// printer gets the console text from there on; while an interpreter copies
// the key is the interpreter's, and no printer is started.
TEST_P(SignalCopyPrinterTest, ThePrinterKeyDuringTheCopy) {
  ScratchDir dir, logs, bin;
  ASSERT_EQ(mkfifo((dir / "pipe.html").c_str(), 0644), 0);
  std::vector<std::string> environment = CopyWayEnvironment(GetParam());
  environment.push_back(PathWithPrinter(bin, {"Cat", kCatToPrinted}, logs / "printed"));
  BackgroundRun run(dir.path(), {"pipe.html"}, logs, environment);
  const int writer = OpenOnceRead(dir / "pipe.html");
  ASSERT_GE(writer, 0) << "the copy did not start";
  WriteTo(writer, kCopiedPage.substr(0, 10));
  ASSERT_TRUE(Eventually([&] { return HoldsUnfinishedCopy(dir); })) << "no copy under way";
  kill(run.pid(), SIGQUIT);
  std::this_thread::sleep_for(200ms);
  WriteTo(writer, kCopiedPage.substr(10));
  close(writer);
  ASSERT_EQ(run.Wait(), 0) << logs.Read("stderr");
  const FullRun undisturbed = UndisturbedRun(kCopiedPage);
  const std::string out = logs.Read("stdout");
  EXPECT_TRUE(out == undisturbed.run.out) << out;
  for (const auto& name : kOutputFiles) {
    EXPECT_TRUE(dir.Read(name) == undisturbed.files.at(name)) << name << " differs";
  }
  if (GetParam() == CopyWay::kInRun) {
    ASSERT_TRUE(Eventually([&] { return logs.Exists("printed.done"); }))
        << "the printer did not finish";
    EXPECT_EQ(logs.Read("printed"), out.substr(Banner().size()));
  } else {
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(logs.Exists("printed")) << "a printer was started";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SignalCopyPrinterTest, ::testing::ValuesIn(kCopyWays),
                         [](const auto& info) { return CopyWayName(info.param); });

// A printer that stops reading does not hold up a termination request: the
// printer is given up (and its program ended), and the run ends as a break
// within moments, every line complete. Caught when the run sat in a pipe
// write until `lpr` ended, then reported 57.
TEST_F(SignalTest, TerminationGivesUpAPrinterThatStoppedReading) {
  ScratchDir bin;
  StartScan({PathWithPrinter(
      bin, {"Stuck", "#!/bin/sh\n/usr/bin/head -c 20000 > /dev/null\nexec /bin/sleep 600\n"}, "")});
  kill(run_->pid(), SIGQUIT);
  const pid_t printer = SleepingChild(run_->pid(), "sleep");
  ASSERT_GT(printer, 0) << "no printer";
  // The run is held in the write to the printer: its console text stops.
  ASSERT_TRUE(Eventually([&] {
    const long before = FileSize(logs_ / "stdout");
    std::this_thread::sleep_for(300ms);
    return before > 0 && FileSize(logs_ / "stdout") == before;
  })) << "the run is not held by the printer";
  ASSERT_EQ(run_->Wait(0ms), -1) << "the run ended by itself";

  const auto sent = Clock::now();
  kill(run_->pid(), SIGTERM);
  ASSERT_EQ(run_->Wait(kPromptly), 128 + SIGTERM) << "not ended promptly";
  EXPECT_LT(Clock::now() - sent, kPromptly);
  EXPECT_TRUE(Gone(printer)) << "the printer is left running";
  const std::string out = logs_.Read("stdout");
  constexpr std::string_view kInterrupted = "*Unterbrochen*";
  ASSERT_TRUE(EndsWith(out, kInterrupted))
      << out.substr(out.size() - std::min<size_t>(80, out.size()));
  EXPECT_TRUE(StartsWith(Undisturbed().run.out, out.substr(0, out.size() - kInterrupted.size())))
      << "console text differs from a full run";
  EXPECT_EQ(logs_.Read("stderr"), "");
  ExpectCompleteLinesOfFullRun();
}

// A printer that is slow to read is waited for while the run writes to it:
// the run ends normally and the printer receives all console text from the
// switch on.
TEST_F(SignalTest, ASlowPrinterIsWaitedFor) {
  ScratchDir bin;
  StartScan({PathWithPrinter(
      bin, {"Slow", "#!/bin/sh\n/bin/sleep 1\n/bin/cat > PRINTED && : > PRINTED.done\n"},
      logs_ / "printed")});
  kill(run_->pid(), SIGQUIT);
  ASSERT_EQ(run_->Wait(), 0) << logs_.Read("stderr");
  ExpectPrinterCopyOfTheEnd();
}

// A pause while the printer copy is on leaves the copy on: one print job
// receives all console text from the switch on, across the pause.
TEST_F(SignalTest, PauseDoesNotEndThePrinterJob) {
  ScratchDir bin;
  const std::string jobs = logs_ / "jobs";
  StartScan({PathWithPrinter(bin,
                             {"CountingCat", "#!/bin/sh\necho job >> " + jobs +
                                                 "\n/bin/cat >> PRINTED && : > PRINTED.done\n"},
                             logs_ / "printed")});
  kill(run_->pid(), SIGQUIT);
  ASSERT_TRUE(Eventually([&] { return FileSize(jobs) > 0; })) << "no print job";
  kill(run_->pid(), SIGTSTP);
  ASSERT_TRUE(Eventually([&] { return ProcessState(run_->pid()) == 'T'; })) << "not stopped";
  kill(run_->pid(), SIGCONT);
  ASSERT_EQ(run_->Wait(), 0) << logs_.Read("stderr");

  ASSERT_TRUE(Eventually([&] { return logs_.Exists("printed.done"); }))
      << "the printer did not finish";
  EXPECT_EQ(logs_.Read("jobs"), "job\n");
  const std::string out = logs_.Read("stdout");
  const std::string printed = logs_.Read("printed");
  EXPECT_TRUE(out == Undisturbed().run.out) << "console text differs";
  EXPECT_LT(printed.size(), out.size()) << "copied from before the switch";
  EXPECT_TRUE(EndsWith(out, printed)) << "the copy is not the end of the console text";
}

// A normal end does not wait for the printer program: its input is closed
// and it is left to finish, here still running after the run has ended.
// Caught when the run waited until a lingering `lpr` had ended.
TEST_F(SignalTest, ANormalEndLeavesThePrinterToFinish) {
  ScratchDir bin;
  const std::string pidFile = logs_ / "printer.pid";
  // The printer outlives the run; it goes with the test, also one that fails.
  struct EndPrinter {
    std::string pidFile;
    ~EndPrinter() {
      const pid_t printer = std::atoi(ReadFile(pidFile).c_str());
      if (printer > 0) kill(printer, SIGKILL);
    }
  } endPrinter{pidFile};
  StartScan({PathWithPrinter(bin,
                             {"Lingering", "#!/bin/sh\necho $$ > " + pidFile +
                                               "\n/bin/cat > PRINTED && : > PRINTED.done\n"
                                               "exec /bin/sleep 600\n"},
                             logs_ / "printed")});
  kill(run_->pid(), SIGQUIT);
  ASSERT_EQ(run_->Wait(), 0) << logs_.Read("stderr");
  const pid_t printer = std::atoi(logs_.Read("printer.pid").c_str());
  ASSERT_GT(printer, 0) << "no printer";
  EXPECT_TRUE(Eventually([&] { return ProcessName(printer) == "sleep"; }))
      << "the printer did not finish its copy";
  EXPECT_FALSE(Gone(printer)) << "the printer was ended with the run";
  ExpectPrinterCopyOfTheEnd();
}

// Where `lpr` may come from: PATH with an empty or a relative entry (each
// the current directory, or a directory below it) before the absolute one
// that holds the printer, or with no absolute one that holds it.
struct PrinterPath {
  std::string name;
  std::string path;  // PRINTERS stands for the directory of the true printer
  bool printed;      // false: no printer is found, error 57
};
void PrintTo(const PrinterPath& path, std::ostream* os) { *os << path.name; }

class SignalPrinterPathTest : public SignalTest,
                              public ::testing::WithParamInterface<PrinterPath> {};

// `lpr` is taken only from the absolute directories of PATH: one that an
// empty or relative entry finds in the current directory (a directory that
// others may write) is never run. Caught when `PATH=/usr/bin:/bin:` ran the
// `lpr` that another user had put beside the page.
TEST_P(SignalPrinterPathTest, TakesLprOnlyFromAbsoluteDirectories) {
  ScratchDir printers;
  const std::string planted = logs_ / "planted";
  const std::string impostor = "#!/bin/sh\n: > " + planted + "\nexec /bin/cat > /dev/null\n";
  ASSERT_EQ(mkdir((dir_ / "bin").c_str(), 0755), 0);
  for (const std::string& place : {dir_ / "lpr", dir_ / "bin/lpr"}) {
    WriteFile(place, impostor);
    chmod(place.c_str(), 0755);
  }
  PathWithPrinter(printers, {"Cat", kCatToPrinted}, logs_ / "printed");
  std::string path = GetParam().path;
  const std::size_t at = path.find("PRINTERS");
  if (at != std::string::npos) path.replace(at, 8, printers.path());
  StartScan({"PATH=" + path});
  kill(run_->pid(), SIGQUIT);
  if (GetParam().printed) {
    ASSERT_EQ(run_->Wait(), 0) << logs_.Read("stderr");
    ExpectPrinterCopyOfTheEnd();
  } else {
    ASSERT_EQ(run_->Wait(), 57);
    EXPECT_TRUE(EndsWith(MaskAddress(logs_.Read("stdout")), Report("Geräte-E/A-Fehler")));
  }
  EXPECT_FALSE(logs_.Exists("planted")) << "an lpr of the current directory was run";
}

INSTANTIATE_TEST_SUITE_P(Paths, SignalPrinterPathTest,
                         ::testing::Values(PrinterPath{"EmptyFirst", ":PRINTERS", true},
                                           PrinterPath{"EmptyBetween", "/nonexistent::PRINTERS",
                                                       true},
                                           PrinterPath{"Dot", ".:PRINTERS", true},
                                           PrinterPath{"Relative", "bin:PRINTERS", true},
                                           PrinterPath{"EmptyLast", "/nonexistent:", false},
                                           PrinterPath{"OnlyRelative", "bin:.:", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace feldkorb::testing
