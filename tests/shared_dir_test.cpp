// Runs in directories that other users can write, where every fixed name of
// the program is known to them: files, links and FIFOs planted under those
// names, an upper-case twin of the page's path, a directory held by another
// user; and a sparse page. The cases with two users make their users and run
// the program as the victim (setpriv), with the kernel's protections of
// links, regular files and FIFOs in sticky directories off and on; they need
// root and are skipped without it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "tests/pty_helper.h"
#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

const std::string kPage =
    "<form><input name=\"vorname\" value=\"Eva\">\r\n"
    "<select name=\"farbe\"><option>rot</option><option selected>blau</option></select>\r\n";
const std::string kOtherPage = "<input name=\"evil\" value=\"from-other\">\r\n";

struct User {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The user `name`, made (without a home) when it is not there yet.
std::optional<User> MadeUser(const std::string& name) {
  if (!getpwnam(name.c_str())) {
    RunProgram("/usr/bin/env", "/",
               {"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
  }
  const passwd* entry = getpwnam(name.c_str());
  if (!entry) return std::nullopt;
  return User{name, entry->pw_uid, entry->pw_gid};
}

// The kernel's protections in sticky directories that others can write, all
// three set to one value for the life of the object, then put back.
class Protections {
 public:
  explicit Protections(int value) {
    for (const char* name : kNames) {
      const std::string path = std::string("/proc/sys/fs/") + name;
      std::ifstream current(path);
      std::string old;
      if (!(current >> old)) {
        reason_ = path + " cannot be read";
        return;
      }
      if (!Write(path, std::to_string(value))) {
        reason_ = path + " cannot be written (a read-only /proc/sys?)";
        return;
      }
      saved_.emplace_back(path, old);
    }
  }
  ~Protections() {
    for (const auto& [path, old] : saved_) Write(path, old);
  }
  Protections(const Protections&) = delete;
  Protections& operator=(const Protections&) = delete;

  // "" when all three are set, else why not.
  const std::string& reason() const { return reason_; }

 private:
  static constexpr const char* kNames[] = {"protected_symlinks", "protected_regular",
                                           "protected_fifos"};
  static bool Write(const std::string& path, const std::string& value) {
    std::ofstream file(path);
    file << value << "\n";
    file.close();
    return static_cast<bool>(file);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
  std::string reason_;
};

// A run of the program, as `user` when one is given (through setpriv, from
// the copy that others can run), in a session of its own; its output is read
// when it is finished.
class Started {
 public:
  Started(const std::string& directory, const std::vector<std::string>& arguments,
          const std::optional<User>& user = std::nullopt,
          const std::vector<std::string>& environment = {}) {
    std::vector<std::string> args;
    if (user) {
      args = {kSetpriv, "--reuid=" + std::to_string(user->uid),
              "--regid=" + std::to_string(user->gid), "--clear-groups", "--"};
    }
    args.push_back(user ? ProgramsForOtherUsers().feldkorb : FELDKORB_BINARY);
    args.insert(args.end(), arguments.begin(), arguments.end());
    Command command(std::move(args), ProgramEnvironment(environment));
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = StartInBackground(command, directory, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Started() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }

  // Reads its output until it has ended: its output and exit status (128 +
  // the signal that ended it), or status -1 when it has not ended within
  // `limit`, and it is killed.
  RunResult Finish(std::chrono::milliseconds limit) {
    RunResult result;
    const auto deadline = Clock::now() + limit;
    ReadUntilClosed(out_, err_, result, limit);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        result.status = -1;
        return result;
      }
      usleep(2000);
    }
    reaped_ = true;
    result.status = ExitStatus(status);
    return result;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool reaped_ = false;
};

struct stat EntryOf(const std::string& path) {
  struct stat status = {};
  if (lstat(path.c_str(), &status) != 0) status.st_mode = 0;
  return status;
}

// The bytes of `path` when it is a regular file itself: a link to a device or
// a FIFO is never read through, so a run that left one cannot hang the test.
std::string RegularBytes(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return "<no regular file " + path + ">";
  }
  return ReadFile(path);
}

// What a run of kPage leaves in a directory of the user's own.
const FullRun& Undisturbed() {
  static const FullRun reference = UndisturbedRun(kPage);
  return reference;
}

// A directory of mode 1777 that other users can write: the system's own
// kind (root's, like /tmp), or the victim's own.
struct Place {
  const char* name;
  bool victimOwns;
};

class SharedDirTest : public ::testing::TestWithParam<std::tuple<Place, int>> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "a second user is needed: only root can make one and run as each";
    }
    if (access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " is not installed";
    if (const std::string& why = ProgramsForOtherUsers().whyNot; !why.empty()) GTEST_SKIP() << why;
    Undisturbed();
    // The protections are the machine's: tests that set them take turns, by
    // a lock on the program's file, which leaves nothing behind.
    lock_ = open(FELDKORB_BINARY, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock_, 0);
    ASSERT_EQ(flock(lock_, LOCK_EX), 0);
    const auto victim = MadeUser("feldkorb-victim");
    const auto other = MadeUser("feldkorb-other");
    ASSERT_TRUE(victim && other) << "useradd failed";
    victim_ = *victim;
    other_ = *other;
    protections_ = std::make_unique<Protections>(std::get<1>(GetParam()));
    if (!protections_->reason().empty()) GTEST_SKIP() << protections_->reason();

    ASSERT_EQ(chmod(base_.path().c_str(), 0755), 0);
    if (const std::string closed = ClosedToOthers(base_.path()); !closed.empty()) {
      GTEST_SKIP() << closed << " (TMPDIR must be a place that other users can enter)";
    }
    // The victim's own files, which planted links lead to.
    home_ = base_ / "home";
    ASSERT_EQ(mkdir(home_.c_str(), 0755), 0);
    Own(home_, victim_);
    WriteFile(home_ + "/.profile", kProfile);
    Own(home_ + "/.profile", victim_);

    dir_ = base_ / "shared";
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    if (std::get<0>(GetParam()).victimOwns) Own(dir_, victim_);
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
    WriteFile(In("page.html"), kPage);
    Own(In("page.html"), victim_);
  }
  void TearDown() override {
    protections_.reset();
    if (lock_ >= 0) close(lock_);
  }

  static void Own(const std::string& path, const User& user) {
    ASSERT_EQ(lchown(path.c_str(), user.uid, user.gid), 0) << path;
  }
  std::string In(const std::string& name) const { return dir_ + "/" + name; }
  bool VictimOwnsTheDirectory() const { return std::get<0>(GetParam()).victimOwns; }

  // The victim's run over the page, bounded in time.
  RunResult VictimRun(const std::vector<std::string>& arguments = {"page.html"},
                      std::chrono::milliseconds limit = 2s,
                      const std::vector<std::string>& environment = {}) {
    Started run(dir_, arguments, victim_, environment);
    const auto started = Clock::now();
    RunResult result = run.Finish(limit);
    EXPECT_LT(Clock::now() - started, limit) << "the run did not end in time";
    return result;
  }

  // The five output files are those of an undisturbed run, and the victim's.
  void ExpectUndisturbedOutputs() const {
    for (const auto& name : kOutputFiles) {
      const struct stat entry = EntryOf(In(name));
      EXPECT_TRUE(S_ISREG(entry.st_mode)) << name << " is not a regular file";
      EXPECT_EQ(entry.st_uid, victim_.uid) << name;
      EXPECT_TRUE(RegularBytes(In(name)) == Undisturbed().files.at(name)) << name << " differs";
    }
  }
  // The working copy is the victim's page, in a regular file of the victim's.
  void ExpectWorkingCopyOfThePage() const {
    const struct stat entry = EntryOf(In("FELDKORB.INP"));
    EXPECT_TRUE(S_ISREG(entry.st_mode)) << "the working copy is no regular file";
    EXPECT_EQ(entry.st_uid, victim_.uid);
    EXPECT_EQ(RegularBytes(In("FELDKORB.INP")), kPage);
  }

  static constexpr const char* kProfile = "echo 'the victim logs in'\n";
  ScratchDir base_;
  std::string home_, dir_;
  User victim_, other_;
  int lock_ = -1;
  std::unique_ptr<Protections> protections_;
};

// Caught when the interpreter followed the link itself and renamed its copy
// over the victim's .profile, also with protected_symlinks=1; a link to a
// device had the page written onto the device. The entry is replaced where
// the victim may replace it (a directory of the victim's own); in the
// system's sticky directory another user's link may not be replaced, so the
// copy fails (53) and nothing is written anywhere.
TEST_P(SharedDirTest, ALinkPlantedAsTheWorkingCopyIsReplacedItsTargetUntouched) {
  struct stat null;
  ASSERT_EQ(stat("/dev/null", &null), 0);
  for (const std::string& target : {home_ + "/.profile", std::string("/dev/null")}) {
    SCOPED_TRACE(target);
    unlink(In("FELDKORB.INP").c_str());
    ASSERT_EQ(symlink(target.c_str(), In("FELDKORB.INP").c_str()), 0);
    Own(In("FELDKORB.INP"), other_);
    const RunResult run = VictimRun();
    EXPECT_EQ(ReadFile(home_ + "/.profile"), kProfile);
    EXPECT_TRUE(S_ISREG(EntryOf(home_ + "/.profile").st_mode));
    const struct stat device = EntryOf("/dev/null");
    EXPECT_TRUE(S_ISCHR(device.st_mode) && device.st_rdev == null.st_rdev);
    if (VictimOwnsTheDirectory()) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_TRUE(run.out == Undisturbed().run.out) << run.out;
      ExpectWorkingCopyOfThePage();
      ExpectUndisturbedOutputs();
    } else {
      EXPECT_EQ(run.status, 53) << run.out << run.err;
      EXPECT_TRUE(S_ISLNK(EntryOf(In("FELDKORB.INP")).st_mode));
      for (const auto& name : kOutputFiles) EXPECT_FALSE(EntryOf(In(name)).st_mode) << name;
    }
  }
}

// Caught when the other user read the victim's page out of a FIFO planted as
// the working copy and wrote a forged one back, which was scanned; with no
// one at the other end the run blocked for good. A reader stands at the
// FIFO here: nothing may reach it, and the run never waits for a writer.
TEST_P(SharedDirTest, AFifoPlantedAsTheWorkingCopyIsNeitherWrittenNorScanned) {
  ASSERT_EQ(mkfifo(In("FELDKORB.INP").c_str(), 0666), 0);
  Own(In("FELDKORB.INP"), other_);
  ASSERT_EQ(chmod(In("FELDKORB.INP").c_str(), 0666), 0);  // writable for the victim too
  const int reader = open(In("FELDKORB.INP").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const RunResult run = VictimRun();
  char received[64];
  const ssize_t got = read(reader, received, sizeof received);
  close(reader);
  EXPECT_LE(got, 0) << "the page was written into the other user's FIFO";
  if (VictimOwnsTheDirectory()) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectWorkingCopyOfThePage();
    ExpectUndisturbedOutputs();
  } else {
    EXPECT_EQ(run.status, 53) << run.out << run.err;
    EXPECT_TRUE(S_ISFIFO(EntryOf(In("FELDKORB.INP")).st_mode));
  }
}

// Caught when `feldkorb /shared/victim/page.html` scanned the other user's
// /shared/VICTIM/PAGE.HTML: the upper-cased spelling was taken first.
TEST_P(SharedDirTest, AnotherUsersUpperCaseTwinNeverStandsInForThePage) {
  for (const auto& [name, owner] : {std::pair{"victim", victim_}, std::pair{"VICTIM", other_}}) {
    ASSERT_EQ(mkdir(In(name).c_str(), 0755), 0);
    Own(In(name), owner);
  }
  WriteFile(In("victim/page.html"), kPage);
  Own(In("victim/page.html"), victim_);
  WriteFile(In("VICTIM/PAGE.HTML"), kOtherPage);
  Own(In("VICTIM/PAGE.HTML"), other_);
  ASSERT_EQ(unlink(In("page.html").c_str()), 0);
  for (const std::string& page : {In("victim/page.html"), std::string("victim/page.html")}) {
    SCOPED_TRACE(page);
    const RunResult run = VictimRun({page});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(run.out == Undisturbed().run.out) << run.out;
    EXPECT_EQ(run.err, "");
    ExpectWorkingCopyOfThePage();
    ExpectUndisturbedOutputs();
  }
}

// Caught when links planted as the output names led the victim's results
// into the victim's own files (protected_symlinks=0). Each output is made
// anew: a link the victim may remove (a directory of the victim's own) is
// replaced by a regular file; one the victim may not remove (another user's
// in the system's sticky directory) is refused with 75, the file named.
// This needs the output files made anew as their channels open.
TEST_P(SharedDirTest, LinksPlantedAsOutputNamesDoNotOverwriteTheVictimsFiles) {
  std::map<std::string, std::string> mine;
  for (const auto& name : kOutputFiles) {
    const std::string target = home_ + "/" + name + ".txt";
    mine[target] = "meine Datei " + name + "\n";
    WriteFile(target, mine[target]);
    Own(target, victim_);
    ASSERT_EQ(symlink(target.c_str(), In(name).c_str()), 0);
    Own(In(name), other_);
  }
  const RunResult run = VictimRun();
  for (const auto& [target, bytes] : mine) EXPECT_EQ(ReadFile(target), bytes) << target;
  if (VictimOwnsTheDirectory()) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(run.out == Undisturbed().run.out) << run.out;
    ExpectUndisturbedOutputs();
  } else {
    EXPECT_EQ(run.status, 75) << run.out << run.err;
    EXPECT_TRUE(StartsWith(run.err, "Hinweis: ")) << run.err;
    EXPECT_NE(run.err.find("FELDKORB.OUT"), std::string::npos) << run.err;
    for (const auto& name : kOutputFiles) EXPECT_TRUE(S_ISLNK(EntryOf(In(name)).st_mode)) << name;
  }
}

// Caught when another user's mode-0666 file planted as an output received the
// victim's results (protected_regular=0). The victim may not remove it in the
// system's sticky directory: refused with 75, the file named, not written.
// In a directory of the victim's own it is removed and made anew.
TEST_P(SharedDirTest, AnotherUsersWritableFilePlantedAsAnOutputIsRefused) {
  WriteFile(In("FELDKORB.VGL"), "fremd\n");
  Own(In("FELDKORB.VGL"), other_);
  ASSERT_EQ(chmod(In("FELDKORB.VGL").c_str(), 0666), 0);
  const RunResult run = VictimRun();
  if (VictimOwnsTheDirectory()) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectUndisturbedOutputs();
  } else {
    EXPECT_EQ(run.status, 75) << run.out << run.err;
    EXPECT_TRUE(StartsWith(run.err, "Hinweis: ")) << run.err;
    EXPECT_NE(run.err.find("FELDKORB.VGL"), std::string::npos) << run.err;
    EXPECT_EQ(RegularBytes(In("FELDKORB.VGL")), "fremd\n");
    EXPECT_EQ(EntryOf(In("FELDKORB.VGL")).st_uid, other_.uid);
  }
}

// Caught when any user who could read the directory blocked every run in it
// with a lock, and the message suggested another run of FELDKORB: the run
// still ends with 70, and the hint says that another process holds it. The
// victim cannot see another user's open files, so nothing shows that the
// number in the lock list is still the holder's: neither it nor a user is told.
TEST_P(SharedDirTest, ADirectoryHeldByAnotherUsersProcessIsToldWithoutAStaleName) {
  const User other = other_;
  const DirectoryHolder holding(dir_, [&other] {
    return setgroups(0, nullptr) == 0 && setgid(other.gid) == 0 && setuid(other.uid) == 0;
  });
  ASSERT_TRUE(holding.holding()) << "the other user could not take the lock";
  const pid_t holder = holding.pid();
  const RunResult run = VictimRun();
  EXPECT_EQ(run.status, 70) << run.out << run.err;
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Zugriff nicht gestattet"));
  EXPECT_TRUE(StartsWith(run.err, "Hinweis: Das Verzeichnis „")) << run.err;
  EXPECT_TRUE(EndsWith(run.err,
                       "“ hält ein anderer Prozess mit einer Sperre (flock), ein anderer Lauf "
                       "von FELDKORB oder ein anderes Programm; welcher, zeigt das System nicht "
                       "(etwa wenn er einem anderen Benutzer gehört); bitte warten, bis er endet, "
                       "oder in einem anderen Verzeichnis arbeiten.\n"))
      << run.err;
  EXPECT_EQ(run.err.find(std::to_string(holder)), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(other_.name), std::string::npos) << run.err;
  EXPECT_FALSE(EntryOf(In("FELDKORB.INP")).st_mode) << "the run went on";
}

void PrintTo(const std::tuple<Place, int>& param, std::ostream* os) {
  *os << std::get<0>(param).name << ", protections " << std::get<1>(param);
}

INSTANTIATE_TEST_SUITE_P(TwoUsers, SharedDirTest,
                         ::testing::Combine(::testing::Values(Place{"SystemSticky", false},
                                                              Place{"VictimsOwn", true}),
                                            ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "Protected" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Where entries differ from the typed name only in case and none is spelled
// as typed, the run says which one it read; one spelled as typed is read
// without a word.
TEST(SharedDirNames, TheEntryTakenAmongCaseTwinsIsNamed) {
  ScratchDir dir;
  dir.Write("PAGE.HTML", kPage);
  dir.Write("Page.html", kOtherPage);
  const RunResult taken = RunFeldkorb(dir.path(), {"page.html"});
  EXPECT_EQ(taken.status, 0) << taken.out;
  EXPECT_TRUE(taken.out == Undisturbed().run.out) << taken.out;
  EXPECT_EQ(taken.err,
            "Hinweis: Zu „page.html“ passen mehrere Dateien, die sich nur in Groß- und "
            "Kleinschreibung unterscheiden, keine genau so geschrieben; gelesen wurde "
            "„PAGE.HTML“.\n");
  EXPECT_EQ(RegularBytes(dir / "FELDKORB.INP"), kPage);

  const RunResult typed = RunFeldkorb(dir.path(), {"Page.html"});
  EXPECT_EQ(typed.status, 0) << typed.out;
  EXPECT_EQ(typed.err, "");
  EXPECT_EQ(RegularBytes(dir / "FELDKORB.INP"), kOtherPage);
  EXPECT_EQ(dir.Read("FELDKORB.VGL"), "evil=from-other\r\n");

  // Once there is one spelled as typed, it is read, without a word.
  dir.Write("page.html", kOtherPage);
  const RunResult exact = RunFeldkorb(dir.path(), {"page.html"});
  EXPECT_EQ(exact.status, 0) << exact.out;
  EXPECT_EQ(exact.err, "");
  EXPECT_EQ(RegularBytes(dir / "FELDKORB.INP"), kOtherPage);
}

// The interpreter is given the name as it was typed, with the cuts of the
// command tail: an interpreter named by COMSPEC records its command.
TEST(SharedDirNames, TheCopyIsGivenTheNameAsTyped) {
  ScratchDir dir;
  const std::string script = dir / "record.sh";
  WriteFile(script, "#!/bin/sh\nprintf '%s' \"$2\" > " + (dir / "COMMAND") + "\nexit 1\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"  Seite.Html  "}, "copy \"Seite.Html\" feldkorb.inp /y >nul"},
      {{"Mein", "Formular.HTM"}, "copy \"Mein Formular.HTM\" feldkorb.inp /y >nul"},
      {{"sub/Page.html"}, "copy \"sub/Page.html\" feldkorb.inp /y >nul"},
  };
  for (const auto& [arguments, command] : cases) {
    const RunResult run =
        RunFeldkorb(dir.path(), arguments, WithEnvironment({"COMSPEC=" + script}));
    EXPECT_EQ(run.status, 53) << run.out;
    EXPECT_EQ(dir.Read("COMMAND"), command);
  }
}

// Caught when a directory of 100,000 entries cost 0.1 s a run (cp: 0.00 s)
// where every name was there as spelled: a name found by its own look-up
// needs no listing of its directory, neither in the program nor in its
// interpreter. A twin of a name not spelled so needs one.
TEST(SharedDirNames, NamesThatExistAsSpelledNeedNoListingOfTheDirectory) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  ScratchDir dir, logs;
  dir.Write("page.html", kPage);
  ASSERT_EQ(RunFeldkorb(dir.path(), {"page.html"}).status, 0);
  const auto listings = [&](const std::string& page) {
    const RunResult traced = RunProgram("/usr/bin/strace", dir.path(),
                                        {"-f", "-e", "trace=getdents64", "-e", "signal=none", "-o",
                                         logs / "trace", FELDKORB_BINARY, page},
                                        // A sanitized build's leak check cannot run under a tracer.
                                        WithEnvironment({"ASAN_OPTIONS=detect_leaks=0"}));
    EXPECT_EQ(traced.status, 0) << traced.err;
    int calls = 0;
    std::istringstream trace(logs.Read("trace"));
    for (std::string call; std::getline(trace, call);) {
      calls += call.find("getdents64(") != std::string::npos;
    }
    return calls;
  };
  EXPECT_EQ(listings("page.html"), 0) << logs.Read("trace");
  dir.Write("PAGE.HTML", kPage);
  EXPECT_GT(listings("Page.html"), 0) << "twins of a name not spelled so are looked for";
}

// Caught when FELDKORB.INP, a link to /dev/zero, was copied into and then
// scanned: a run without end that never looked at a break request.
TEST(SharedDirNames, ALinkToTheZeroDeviceAsTheWorkingCopyIsReplaced) {
  ScratchDir dir;
  dir.Write("page.html", kPage);
  ASSERT_EQ(symlink("/dev/zero", (dir / "FELDKORB.INP").c_str()), 0);
  Started run(dir.path(), {"page.html"});
  const RunResult result = run.Finish(2s);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(S_ISREG(EntryOf(dir / "FELDKORB.INP").st_mode));
  EXPECT_EQ(RegularBytes(dir / "FELDKORB.INP"), kPage);
  for (const auto& name : kOutputFiles) {
    EXPECT_TRUE(RegularBytes(dir / name) == Undisturbed().files.at(name)) << name << " differs";
  }
}

// Caught when the copy of a sparse page wrote every hole out (20 GB of disk
// for a page of no bytes), and a termination request during the scan of its
// NUL bytes took 69 s to act.
TEST(SharedDirSparse, ASparsePageCopiesSparseAndATerminationEndsItsScanAtOnce) {
  ScratchDir dir;
  constexpr off_t kSize = 20LL << 30;
  dir.Write("page.html", "");
  ASSERT_EQ(truncate((dir / "page.html").c_str(), kSize), 0);
  const struct stat page = EntryOf(dir / "page.html");
  if (page.st_blocks * 512 >= page.st_size) GTEST_SKIP() << "this file system has no holes";
  Started run(dir.path(), {"page.html"});
  ASSERT_TRUE(Eventually([&] { return EntryOf(dir / "FELDKORB.INP").st_size == kSize; }, 10s))
      << "the copy was not made";
  const struct stat copy = EntryOf(dir / "FELDKORB.INP");
  EXPECT_LE(copy.st_blocks, 64) << "the holes were written out";
  // The scan is under way in the NUL bytes.
  usleep(300 * 1000);
  const auto sent = Clock::now();
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  const RunResult result = run.Finish(1s);
  EXPECT_EQ(result.status, 128 + SIGTERM) << "not ended within 1 s";
  EXPECT_LT(Clock::now() - sent, 1s);
  EXPECT_TRUE(EndsWith(result.out, "*Unterbrochen*")) << result.out;
}

// The other user, in a process of its own, renames its file `forged` (in
// `directory`) to `target` as soon as an entry named `trigger` is moved into
// the directory (the copy's rename), as a watcher on inotify events can.
// Ready when constructed; ended with the object.
class RenameOnMove {
 public:
  RenameOnMove(const User& other, const std::string& directory, const std::string& trigger,
               const std::string& forged, const std::string& target) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      DieWithParent(parent);
      if (setgroups(0, nullptr) != 0 || setgid(other.gid) != 0 || setuid(other.uid) != 0) {
        _exit(1);
      }
      const int watch = inotify_init1(IN_CLOEXEC);
      if (watch < 0 || inotify_add_watch(watch, directory.c_str(), IN_MOVED_TO) < 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      alignas(inotify_event) char events[4096];
      while (true) {
        const ssize_t got = read(watch, events, sizeof events);
        if (got <= 0) _exit(1);
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0 && trigger == event->name) {
            rename((directory + "/" + forged).c_str(), (directory + "/" + target).c_str());
            _exit(0);
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    }
    close(ready[1]);
    char byte;
    ready_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~RenameOnMove() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  RenameOnMove(const RenameOnMove&) = delete;
  RenameOnMove& operator=(const RenameOnMove&) = delete;

  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Caught when the victim's earlier copy was spelled feldkorb.inp: the
// interpreter wrote the new copy there, the scan looked the name up again and
// read the other user's FELDKORB.INP, renamed into place on the inotify event
// of the copy's rename (forged values, status 0, 10 of 10 runs); and where no
// sticky bit protects the victim's entries (a directory that the other user
// may write), the other user's file renamed over the new copy was scanned.
// Only a working copy of the victim's own, with no second name, is scanned:
// the forged values never reach the templates; where the run did not read
// the victim's copy it refuses the other user's (75, the owner named). The
// first case copies inside the run, the second through an interpreter.
TEST_P(SharedDirTest, AForgedCopyRenamedInAfterTheCopyIsNeverScanned) {
  struct Case {
    const char* what;
    mode_t directoryMode;
    const char* earlierCopy;  // the victim's, spelled so; nullptr: none
    const char* trigger;      // the entry whose arrival the other user waits for
    bool slowInterpreter;     // it lingers after its copy, so the other user is in time
  };
  const Case cases[] = {
      {"an earlier copy in lower case", 01777, "feldkorb.inp", "feldkorb.inp", false},
      {"no sticky bit", 0777, nullptr, "FELDKORB.INP", true},
  };
  // The program's own interpreter, then a pause: the scan opens the working
  // copy only after it, when the other user's file has long been renamed in.
  const std::string& feldkorb = ProgramsForOtherUsers().feldkorb;
  const std::string slow = base_ / "slow-command";
  WriteFile(slow, "#!/bin/sh\n\"" + feldkorb.substr(0, feldkorb.rfind('/')) +
                      "/../libexec/feldkorb/command\" \"$@\" || exit 1\nsleep 0.2\n");
  ASSERT_EQ(chmod(slow.c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chmod(dir_.c_str(), c.directoryMode), 0);
    int refused = 0;
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      for (const auto& name : kOutputFiles) unlink(In(name).c_str());
      unlink(In("FELDKORB.INP").c_str());
      unlink(In("feldkorb.inp").c_str());
      if (c.earlierCopy) {
        WriteFile(In(c.earlierCopy), "alte Kopie\r\n");
        Own(In(c.earlierCopy), victim_);
      }
      WriteFile(In("forged.tmp"), kOtherPage);
      Own(In("forged.tmp"), other_);
      const RenameOnMove attacker(other_, dir_, c.trigger, "forged.tmp", "FELDKORB.INP");
      ASSERT_TRUE(attacker.ready());
      const RunResult run =
          VictimRun({"page.html"}, 2s,
                    c.slowInterpreter ? std::vector<std::string>{"COMSPEC=" + slow}
                                      : std::vector<std::string>{});
      EXPECT_EQ(ReadFile(In("FELDKORB.VGL")).find("evil"), std::string::npos) << run.err;
      // A copy made inside the run is read through the file it made: what
      // comes under the name afterwards is never even looked at.
      if (!c.slowInterpreter) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
      }
      if (run.status == 75) {
        ++refused;
        EXPECT_NE(run.err.find(other_.name), std::string::npos) << run.err;
      } else {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        ExpectUndisturbedOutputs();
      }
    }
    std::printf("%s: the forged copy was there in time in %d of 5 runs\n", c.what, refused);
  }
}

// Another user's file under the working copy's name is never read as the
// page, even where the victim names it (the copy onto itself is done): 75,
// the hint naming the file and its owner.
TEST_P(SharedDirTest, AnotherUsersWorkingCopyIsRefusedForItsOwner) {
  WriteFile(In("FELDKORB.INP"), kOtherPage);
  Own(In("FELDKORB.INP"), other_);
  ASSERT_EQ(chmod(In("FELDKORB.INP").c_str(), 0666), 0);
  const RunResult run = VictimRun({"feldkorb.inp"});
  EXPECT_EQ(run.status, 75) << run.out << run.err;
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Pfad-/Datei-Zugriffsfehler"));
  EXPECT_EQ(run.err, "Hinweis: „FELDKORB.INP“ gehört dem Benutzer " + other_.name +
                         " und ist darum nicht die Arbeitskopie, die dieser Lauf angelegt hat; "
                         "FELDKORB liest sie nicht. Abhilfe: in einem eigenen Verzeichnis "
                         "starten.\n");
  for (const auto& name : kOutputFiles) {
    EXPECT_EQ(ReadFile(In(name)).find("evil"), std::string::npos) << name;
  }
}

// Caught when a planted FELDKORB.INP that the victim may not replace (the
// system's sticky directory) ended the run with 53 and no word of why: the
// hint names the file and its owner. Where the victim may replace it, it is.
TEST_P(SharedDirTest, APlantedWorkingCopyThatCannotBeReplacedIsNamed) {
  WriteFile(In("FELDKORB.INP"), kOtherPage);
  Own(In("FELDKORB.INP"), other_);
  const RunResult run = VictimRun();
  if (VictimOwnsTheDirectory()) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectWorkingCopyOfThePage();
    ExpectUndisturbedOutputs();
  } else {
    EXPECT_EQ(run.status, 53) << run.out << run.err;
    EXPECT_EQ(run.err, "Hinweis: Die Arbeitskopie „FELDKORB.INP“ gehört dem Benutzer " +
                           other_.name +
                           " und darf hier nicht ersetzt werden; Abhilfe: in einem eigenen "
                           "Verzeichnis starten.\n");
    EXPECT_EQ(RegularBytes(In("FELDKORB.INP")), kOtherPage);
  }
}

// Caught when the victim typed page.html, had Page.html, and the other user's
// PAGE.HTML was read by the upper-case rule; removed right after the copy, it
// left no hint either. Among twins none spelled as typed, the victim's own
// wins, and the hint names the entry that the copy was given.
TEST_P(SharedDirTest, AnotherUsersCaseTwinOfThePageNeverWins) {
  ASSERT_EQ(rename(In("page.html").c_str(), In("Page.html").c_str()), 0);
  WriteFile(In("PAGE.HTML"), kOtherPage);
  Own(In("PAGE.HTML"), other_);
  const RunResult run = VictimRun({"page.html"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(run.out == Undisturbed().run.out) << run.out;
  EXPECT_EQ(run.err,
            "Hinweis: Zu „page.html“ passen mehrere Dateien, die sich nur in Groß- und "
            "Kleinschreibung unterscheiden, keine genau so geschrieben; gelesen wurde "
            "„Page.html“.\n");
  ExpectWorkingCopyOfThePage();
  ExpectUndisturbedOutputs();
}

}  // namespace
}  // namespace feldkorb::testing
