// Runs side by side in one directory: the first claims it, every other run
// that comes while it works is refused with error 70 and touches nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/pty_helper.h"
#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

// The working copy and the five output files.
const std::vector<std::string> kRunFiles = {"FELDKORB.INP", "FELDKORB.OUT", "FELDKORB.NAM",
                                            "FELDMARK.HTM", "FELDKORB.VGL", "FELDKORB.VGG"};

// What a run leaves: its console text, status and six files.
struct Result {
  std::string out;
  int status = -1;
  std::map<std::string, std::string> files;
};

std::map<std::string, std::string> RunFilesOf(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& name : kRunFiles) files[name] = dir.Read(name);
  return files;
}

// A run of `page` alone in a directory of its own.
Result LoneRun(const std::string& page) {
  ScratchDir dir;
  dir.Write("page.html", page);
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
  return {run.out, run.status, RunFilesOf(dir)};
}

const std::string kRefused = Banner() + Report("Zugriff nicht gestattet");

// The directory as the program names it: its real path.
std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? std::string(real) : path;
}

std::string UserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : std::to_string(geteuid());
}

const std::string kWait =
    "; bitte warten, bis er endet, oder in einem anderen Verzeichnis arbeiten.\n";

// The hint of a run refused while another run holds `dir`, with its process
// number masked as PID.
std::string HeldByARun(const ScratchDir& dir) {
  return "Hinweis: Im Verzeichnis „" + RealPath(dir.path()) +
         "“ arbeitet schon ein anderer Lauf von FELDKORB (Prozess PID, Benutzer " + UserName() +
         ")" + kWait;
}

// The same when the holder has ended before the refused run looked who it
// is: the system shows no more of it, or only its number.
bool HolderGone(const std::string& err, const ScratchDir& dir) {
  return StartsWith(err, "Hinweis: Das Verzeichnis „" + RealPath(dir.path()) +
                             "“ hält ein anderer Prozess") &&
         EndsWith(err, kWait);
}

std::string MaskPid(const std::string& err) {
  return std::regex_replace(err, std::regex("Prozess [0-9]+,"), "Prozess PID,");
}

// The bug: a second run in the directory replaced the working file under a
// long scan; both ended with 0, and the first wrote fields of the other page.
TEST(ClaimTest, ASecondRunWhileOneIsScanningIsRefused) {
  const std::string page = ManyFields(200000);
  const Result lone = LoneRun(page);
  ASSERT_EQ(lone.status, 0);

  ScratchDir dir;
  dir.Write("long.html", page);
  dir.Write("other.html", "<input name=\"anders\">\r\n");
  RunResult first;
  std::thread firstRun([&] { first = RunFeldkorb(dir.path(), {"long.html"}); });
  ASSERT_TRUE(Eventually([&] { return dir.Exists("FELDKORB.VGG"); })) << "the scan did not start";
  const RunResult second = RunFeldkorb(dir.path(), {"other.html"});
  firstRun.join();

  EXPECT_EQ(second.status, 70);
  EXPECT_EQ(MaskAddress(second.out), kRefused);
  EXPECT_EQ(MaskPid(second.err), HeldByARun(dir));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_TRUE(first.out == lone.out) << "the first run's console text differs";
  for (const auto& name : kRunFiles) {
    EXPECT_TRUE(dir.Read(name) == lone.files.at(name)) << name << " differs from a lone run";
  }
  std::vector<std::string> names = kRunFiles;
  names.insert(names.end(), {"long.html", "other.html"});
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.List(), names) << "a file was left behind";
}

// Started together, every run either has the directory to itself, with the
// whole result of its page, or is refused and touches nothing: at the end
// the six files are exactly the result of one run that ended with 0.
TEST(ClaimTest, RunsStartedTogetherNeverMix) {
  constexpr int kRuns = 16;
  std::vector<std::string> pages;
  for (int i = 0; i < kRuns; ++i) pages.push_back(ManyFields(20000 + i));
  std::vector<Result> lone(kRuns);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) threads.emplace_back([&, i] { lone[i] = LoneRun(pages[i]); });
    for (auto& thread : threads) thread.join();
  }

  ScratchDir dir;
  for (int i = 0; i < kRuns; ++i) dir.Write("page" + std::to_string(i) + ".html", pages[i]);
  std::vector<RunResult> runs(kRuns);
  std::atomic<int> ready = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kRuns) std::this_thread::yield();
      runs[i] = RunFeldkorb(dir.path(), {"page" + std::to_string(i) + ".html"});
    });
  }
  for (auto& thread : threads) thread.join();

  int done = 0, refused = 0;
  bool oneResult = false;
  const auto files = RunFilesOf(dir);
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_EQ(lone[i].status, 0);
    if (runs[i].status == 0) {
      ++done;
      EXPECT_TRUE(runs[i].out == lone[i].out) << "run " << i << " shows another page";
      oneResult = oneResult || files == lone[i].files;
    } else {
      ++refused;
      EXPECT_EQ(runs[i].status, 70) << i;
      EXPECT_EQ(MaskAddress(runs[i].out), kRefused) << i;
      // The holder may end between the refusal and the look at who holds
      // the directory: then the system shows no holder any more.
      const std::string err = MaskPid(runs[i].err);
      EXPECT_TRUE(err == HeldByARun(dir) || HolderGone(err, dir)) << i << ": " << err;
    }
  }
  EXPECT_GE(done, 1);
  EXPECT_GE(refused, 1) << "no two runs met: the test shows nothing";
  EXPECT_TRUE(oneResult) << "the files are not the result of one run";
  EXPECT_EQ(dir.List().size(), kRuns + kRunFiles.size()) << "a file was left behind";
}

// The claim is taken before the copy: a run whose copy waits on a pipe
// holds the directory already. The usage, which touches no file, claims
// nothing.
TEST(ClaimTest, TheCopyIsClaimedButTheUsageIsNot) {
  const std::string page = "<input name=\"spaet\">\r\n";
  const Result lone = LoneRun(page);
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe.htm").c_str(), 0644), 0);
  RunResult first;
  std::thread firstRun([&] { first = RunFeldkorb(dir.path(), {"pipe.htm"}); });
  // Opening the pipe for writing succeeds once the copy has opened it.
  int pipe = -1;
  EXPECT_TRUE(Eventually([&] {
    pipe = open((dir / "pipe.htm").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return pipe >= 0;
  })) << "the copy did not start";

  dir.Write("other.html", "<input name=\"anders\">\r\n");
  const RunResult second = RunFeldkorb(dir.path(), {"other.html"});
  const RunResult usage = RunFeldkorb(dir.path(), {});
  // Without a writer so far, one is made all the same, so that the copy ends.
  if (pipe < 0) pipe = open((dir / "pipe.htm").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  EXPECT_EQ(write(pipe, page.data(), page.size()), static_cast<ssize_t>(page.size()));
  close(pipe);
  firstRun.join();

  EXPECT_EQ(second.status, 70);
  EXPECT_EQ(MaskAddress(second.out), kRefused);
  EXPECT_EQ(MaskPid(second.err), HeldByARun(dir));
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out, Banner() + CrLf({"No filename given.", "Usage:", "FELDKORB filename"}));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, lone.out);
  EXPECT_EQ(RunFilesOf(dir), lone.files);
}

// The system frees the claim however the run ends: a run killed mid-scan
// leaves the directory free for the next.
TEST(ClaimTest, AKilledRunLeavesTheDirectoryFree) {
  ScratchDir dir;
  dir.Write("page.html", ManyFields(200000));
  {
    PtyRun killed(FELDKORB_BINARY, dir.path(), {"page.html"});
    ASSERT_TRUE(killed.WaitForOutput("feld0000100 ")) << "the scan did not start";
    kill(killed.pid(), SIGKILL);
    ASSERT_EQ(killed.Finish(), 128 + SIGKILL);
  }
  dir.Write("small.html", "<input name=\"danach\">\r\n");
  const RunResult next = RunFeldkorb(dir.path(), {"small.html"});
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(dir.Read("FELDKORB.NAM"), "danach\r\n");
}

// Another program that locks the directory is not taken for a run: the
// hint names it, with its process and user, and the run touches nothing.
TEST(ClaimTest, AnotherProgramsLockIsNamed) {
  ScratchDir dir;
  dir.Write("page.html", "<input name=\"a\">\r\n");
  const pid_t holder = fork();
  if (holder == 0) {
    setpgid(0, 0);  // flock and its sleep end together
    execl("/usr/bin/flock", "flock", "--exclusive", dir.path().c_str(), "sleep", "30", nullptr);
    _exit(127);
  }
  ASSERT_GT(holder, 0);
  const auto locked = [&] {
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return !free;
  };
  const bool held = Eventually(locked);
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
  kill(-holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  if (!held) GTEST_SKIP() << "flock(1) did not lock the directory";

  EXPECT_EQ(run.status, 70);
  EXPECT_EQ(MaskAddress(run.out), kRefused);
  EXPECT_EQ(run.err, "Hinweis: Das Verzeichnis „" + RealPath(dir.path()) +
                         "“ hält kein Lauf von FELDKORB, sondern das Programm „flock“ (Prozess " +
                         std::to_string(holder) + ", Benutzer " + UserName() +
                         ") mit einer Sperre (flock); solange es sie hält, arbeitet FELDKORB dort "
                         "nicht.\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"page.html"});
}

// The hint of a run refused while a process holds `dir` that the system does
// not show to hold it: no name, no number.
std::string HeldByAnUnshownProcess(const ScratchDir& dir) {
  return "Hinweis: Das Verzeichnis „" + RealPath(dir.path()) +
         "“ hält ein anderer Prozess mit einer Sperre (flock), ein anderer Lauf von FELDKORB "
         "oder ein anderes Programm; welcher, zeigt das System nicht (etwa wenn er einem anderen "
         "Benutzer gehört)" +
         kWait;
}

// A lock on a directory taken by a process named "sperrer" that hands it to
// a child and ends; the child keeps the open file, and the lock with it.
class HandedLock {
 public:
  explicit HandedLock(const std::string& directory) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    locker_ = fork();
    if (locker_ == 0) {
      prctl(PR_SET_NAME, "sperrer");
      const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);  // the child's too
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
      const pid_t child = fork();
      if (child == 0) {
        alarm(60);  // ends by itself should the test not end it
        pause();
        _exit(0);
      }
      _exit(child > 0 && write(ready[1], &child, sizeof child) == sizeof child ? 0 : 1);
    }
    close(ready[1]);
    if (read(ready[0], &child_, sizeof child_) != sizeof child_) child_ = -1;
    close(ready[0]);
  }
  ~HandedLock() {
    if (child_ > 0) kill(child_, SIGKILL);
    ReapLocker();
  }
  HandedLock(const HandedLock&) = delete;
  HandedLock& operator=(const HandedLock&) = delete;

  bool held() const { return child_ > 0; }
  pid_t locker() const { return locker_; }
  // The locker ended; until it is reaped it is a zombie that still shows its
  // name and user.
  void ReapLocker() {
    if (locker_ > 0) waitpid(locker_, nullptr, 0);
    reaped_ = true;
  }
  bool LockerIsAZombie() const {
    return !reaped_ && Eventually([&] { return ProcessState(locker_) == 'Z'; });
  }

 private:
  pid_t locker_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
};

// The lock list still gives the locker's number after it has handed the
// lock on and ended. The caught hint named the zombie ("sperrer", with its
// number and user); no process is named where none is shown to hold it.
TEST(ClaimTest, ALockHandedToAChildNamesNotTheLockerThatEnded) {
  ScratchDir dir;
  dir.Write("page.html", "<input name=\"a\">\r\n");
  HandedLock lock(dir.path());
  ASSERT_TRUE(lock.held()) << "the lock was not handed on";
  ASSERT_TRUE(lock.LockerIsAZombie());
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
  EXPECT_EQ(run.status, 70);
  EXPECT_EQ(MaskAddress(run.out), kRefused);
  EXPECT_EQ(run.err, HeldByAnUnshownProcess(dir));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"page.html"});
}

// A locker that has ended and is gone leaves its number in the lock list, a
// number that the system may give to any process next: it is not told.
TEST(ClaimTest, ADeadLockersNumberIsNotTold) {
  ScratchDir dir;
  dir.Write("page.html", "<input name=\"a\">\r\n");
  HandedLock lock(dir.path());
  ASSERT_TRUE(lock.held()) << "the lock was not handed on";
  lock.ReapLocker();
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
  EXPECT_EQ(run.status, 70);
  EXPECT_EQ(MaskAddress(run.out), kRefused);
  EXPECT_EQ(run.err, HeldByAnUnshownProcess(dir));
  EXPECT_EQ(run.err.find(std::to_string(lock.locker())), std::string::npos) << run.err;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"page.html"});
}

// A holder's name may hold any byte: an 8-bit terminal takes 9Bh for CSI and
// cleared its screen at "\x9b2J". Controls and broken UTF-8 are shown as
// stand-ins, well-formed characters as they are.
TEST(ClaimTest, AHoldersNameReachesTheHintWithStandIns) {
  ScratchDir dir;
  dir.Write("page.html", "<input name=\"a\">\r\n");
  RunResult run;
  pid_t holder;
  {
    const DirectoryHolder holding(dir.path(), [] {
      return prctl(PR_SET_NAME,
                   "\x9b"
                   "2J\xc3\xa4\x1b[H\xc2\x9b\xff") == 0;
    });
    ASSERT_TRUE(holding.holding()) << "the holder could not lock the directory";
    holder = holding.pid();
    run = RunFeldkorb(dir.path(), {"page.html"});
  }

  EXPECT_EQ(run.status, 70);
  EXPECT_EQ(MaskAddress(run.out), kRefused);
  EXPECT_EQ(run.err, "Hinweis: Das Verzeichnis „" + RealPath(dir.path()) +
                         "“ hält kein Lauf von FELDKORB, sondern das Programm „?2J\xc3\xa4?[H??“ "
                         "(Prozess " +
                         std::to_string(holder) + ", Benutzer " + UserName() +
                         ") mit einer Sperre (flock); solange es sie hält, arbeitet FELDKORB dort "
                         "nicht.\n");
}

// A directory that cannot be opened to be claimed (writable, not readable)
// is refused before the copy: a run never goes on unclaimed there.
TEST(ClaimTest, AnUnreadableDirectoryIsRefusedBeforeTheCopy) {
  std::string whyNot;
  const auto account = UnprivilegedAccount(&whyNot);
  if (!account) GTEST_SKIP() << whyNot;
  ScratchDir dir;
  const std::string work = dir / "schreiben";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  dir.Write("schreiben/page.html", "<input name=\"a\">\r\n");
  GiveTo(*account, dir.path());
  ASSERT_EQ(chmod(work.c_str(), 0300), 0);
  const RunResult run = RunFeldkorbAs(*account, work, {"page.html"});
  ASSERT_EQ(chmod(work.c_str(), 0700), 0);

  EXPECT_EQ(run.status, 70);
  EXPECT_EQ(MaskAddress(run.out), kRefused);
  EXPECT_EQ(run.err, "Hinweis: Das Verzeichnis „" + RealPath(work) +
                         "“ lässt sich nicht lesen (kein Leserecht), so kann FELDKORB es nicht für "
                         "seinen Lauf belegen und arbeitet dort nicht; Abhilfe: Leserecht geben "
                         "(chmod u+r .) oder in einem anderen Verzeichnis arbeiten.\n");
  EXPECT_EQ(dir.Read("schreiben/page.html"), "<input name=\"a\">\r\n");
  EXPECT_EQ(std::filesystem::directory_iterator(work)->path().filename(), "page.html");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work),
                          std::filesystem::directory_iterator()),
            1)
      << "the refused run left a file";
}

// Only a file system without locks lets the run go on unclaimed: the run is
// the same as anywhere, and a hint says that it went unclaimed.
TEST(ClaimTest, WithoutLocksTheRunGoesOnUnclaimedWithAHint) {
  const std::string page = "<input name=\"a\" value=\"1\">\r\n";
  const Result lone = LoneRun(page);
  for (const int error : {ENOLCK, EOPNOTSUPP}) {
    ScratchDir dir;
    dir.Write("page.html", page);
    const RunResult run = RunProgram(NO_LOCKS_BINARY, dir.path(),
                                     {std::to_string(error), FELDKORB_BINARY, "page.html"});
    if (run.status == 77) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 0) << error;
    EXPECT_EQ(run.out, lone.out) << error;
    EXPECT_EQ(RunFilesOf(dir), lone.files) << error;
    EXPECT_EQ(run.err, "Hinweis: Das Dateisystem des Verzeichnisses „" + RealPath(dir.path()) +
                           "“ kennt keine Sperren, so lief FELDKORB dort unbelegt: ein "
                           "gleichzeitiger zweiter Lauf hätte seine Dateien mischen können.\n")
        << error;
  }
}

}  // namespace
}  // namespace feldkorb::testing
