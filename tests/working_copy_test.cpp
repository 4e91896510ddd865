// The working copy under faults: the copy is put in place whole or not at
// all, so a full medium, an unwritable copy or an interrupted copy leave the
// old working copy as it was and no file of the copy behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/pty_helper.h"
#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

// A small tmpfs over `path` for the life of the object. Mounting needs root
// (or a namespace of one's own): the tests that need it are skipped without.
class Tmpfs {
 public:
  Tmpfs(const std::string& path, const std::string& options) : path_(path), options_(options) {
    mkdir(path.c_str(), 0755);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  bool MakeReadOnly() const {
    return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                 options_.c_str()) == 0;
  }
  unsigned long FreeBlocks() const {
    struct statvfs status;
    return statvfs(path_.c_str(), &status) == 0 ? status.f_bfree : 0;
  }

 private:
  std::string path_, options_;
  bool mounted_ = false;
};

const std::string& OldCopy() {
  static const std::string old = ManyFields(1000);
  return old;
}

// Both ways of copying the page: inside the run and through the
// interpreter that COMSPEC names.
class WorkingCopyWayTest : public ::testing::TestWithParam<CopyWay> {
 protected:
  RunOptions Options() const { return WithEnvironment(CopyWayEnvironment(GetParam())); }
};

INSTANTIATE_TEST_SUITE_P(Ways, WorkingCopyWayTest, ::testing::ValuesIn(kCopyWays),
                         [](const auto& info) { return CopyWayName(info.param); });

// The bug: on a full medium the copy left a partial working file over the
// old one, holding the space.
TEST_P(WorkingCopyWayTest, AFullMediumLeavesTheOldCopyAndTheSpace) {
  ScratchDir dir;
  dir.Write("page.html", ManyFields(20000));  // about a megabyte
  Tmpfs disk(dir / "disk", "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteFile(disk / "FELDKORB.INP", OldCopy());
  ASSERT_EQ(ReadFile(disk / "FELDKORB.INP"), OldCopy());
  const unsigned long freeBefore = disk.FreeBlocks();
  ASSERT_GT(freeBefore, 0u);

  const RunResult run = RunFeldkorb(disk.path(), {dir / "page.html"}, Options());
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Datei nicht gefunden"));
  EXPECT_TRUE(ReadFile(disk / "FELDKORB.INP") == OldCopy()) << "the old copy was changed";
  EXPECT_EQ(ListDirectory(disk.path()), std::vector<std::string>{"FELDKORB.INP"});
  EXPECT_EQ(disk.FreeBlocks(), freeBefore);
}

// What copies the page in the tests of an interrupted copy: the interpreter
// program by itself, or a run in either way.
enum class Copier { kInterpreterAlone, kRunInRun, kRunWithInterpreter };

struct Interruption {
  Copier copier;
  int signo;
};

std::string CopierName(Copier copier);
void PrintTo(const Interruption& c, std::ostream* os) {
  *os << CopierName(c.copier) << " " << sigabbrev_np(c.signo);
}

// An interrupted copy: the copy reads from a pipe whose writer has written a
// part and then stalls, and is ended by a signal. A run ends as a break for
// a request to end it and as the signal would end it otherwise; the process
// that copies never leaves its file.
class InterruptedCopyTest : public ::testing::TestWithParam<Interruption> {};

TEST_P(InterruptedCopyTest, LeavesTheOldCopyAndNoOtherFile) {
  const auto [copier, signo] = GetParam();
  ScratchDir dir, logs;
  dir.Write("FELDKORB.INP", OldCopy());
  ASSERT_EQ(mkfifo((dir / "pipe.htm").c_str(), 0644), 0);
  // Both ends held here: the copy sees no end of its source.
  const int pipe = open((dir / "pipe.htm").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  const std::string part(10000, 'n');
  ASSERT_EQ(write(pipe, part.data(), part.size()), static_cast<ssize_t>(part.size()));

  std::vector<std::string> arguments = {FELDKORB_BINARY, "pipe.htm"};
  if (copier == Copier::kInterpreterAlone) {
    arguments = {FELDKORB_INTERPRETER, "/C", "copy pipe.htm feldkorb.inp /y >nul"};
  }
  Command command(arguments,
                  ProgramEnvironment(CopyWayEnvironment(
                      copier == Copier::kRunInRun ? CopyWay::kInRun : CopyWay::kInterpreter)));
  const std::string out = logs / "stdout";
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(outFd, 0);
  const pid_t pid = StartInBackground(command, dir.path(), outFd, outFd);
  close(outFd);
  // The copy is under way when the part has reached a file.
  const bool underWay = Eventually([&] {
    for (const auto& name : dir.List()) {
      if (name != "pipe.htm" && StartsWith(dir.Read(name), part)) return true;
    }
    return false;
  });
  if (underWay) kill(pid, signo);
  int status = 0;
  if (!underWay) kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(underWay) << "the copy did not start";
  close(pipe);
  EXPECT_EQ(ExitStatus(status), 128 + signo);
  const bool breaks = signo != SIGUSR1 && copier != Copier::kInterpreterAlone;
  EXPECT_EQ(EndsWith(logs.Read("stdout"), "*Unterbrochen*"), breaks) << logs.Read("stdout");

  EXPECT_TRUE(dir.Read("FELDKORB.INP") == OldCopy()) << "the old copy was changed";
  // An interpreter whose run was killed by the signal removes its file as it
  // follows the run.
  EXPECT_TRUE(Eventually([&] {
    return dir.List() == std::vector<std::string>{"FELDKORB.INP", "pipe.htm"};
  })) << "a file of the copy was left";
}

// The three requests to end, and a signal of another kind that ends a
// process, for each copier.
std::vector<Interruption> Interruptions() {
  std::vector<Interruption> cases;
  for (const Copier copier :
       {Copier::kInterpreterAlone, Copier::kRunInRun, Copier::kRunWithInterpreter}) {
    for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) cases.push_back({copier, signo});
  }
  return cases;
}

std::string CopierName(Copier copier) {
  switch (copier) {
    case Copier::kInterpreterAlone:
      return "InterpreterAlone";
    case Copier::kRunInRun:
      return "RunInRun";
    case Copier::kRunWithInterpreter:
      return "RunWithInterpreter";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedCopyTest, ::testing::ValuesIn(Interruptions()),
                         [](const auto& info) {
                           return CopierName(info.param.copier) + sigabbrev_np(info.param.signo);
                         });

// A working copy without any write bit is not replaced, as an output file
// without one is refused: the copy fails, so the run ends with 53 before any
// output file is touched.
TEST_P(WorkingCopyWayTest, AWorkingCopyWithoutAWriteBitIsKept) {
  ScratchDir dir;
  dir.Write("page.html", "<input name=\"neu\">\r\n");
  dir.Write("FELDKORB.INP", OldCopy());
  ASSERT_EQ(chmod((dir / "FELDKORB.INP").c_str(), 0444), 0);
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"}, Options());
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Datei nicht gefunden"));
  EXPECT_TRUE(dir.Read("FELDKORB.INP") == OldCopy());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"FELDKORB.INP", "page.html"}));

  // With a write bit for anyone it is replaced; the new copy takes the
  // page's bits narrowed to the old copy's, and the owner's write bit.
  ASSERT_EQ(chmod((dir / "page.html").c_str(), 0644), 0);
  ASSERT_EQ(chmod((dir / "FELDKORB.INP").c_str(), 0440 | S_IWOTH), 0);
  EXPECT_EQ(RunFeldkorb(dir.path(), {"page.html"}, Options()).status, 0);
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "<input name=\"neu\">\r\n");
  struct stat status;
  ASSERT_EQ(stat((dir / "FELDKORB.INP").c_str(), &status), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(status.st_mode & 07777, (0644u & ~mask & (0440u | S_IWOTH)) | S_IWUSR);
}

// An output of an earlier run that may not be replaced (a directory of its
// name) is met once the new copy is complete: the run ends with 75. Inside
// the run that is before the new copy is put in place, so the old copy
// stays and the new one is gone; an interpreter has put its copy in place by
// then. The outputs before it are made anew and empty either way.
TEST_P(WorkingCopyWayTest, AnOutputThatMayNotBeReplacedEndsTheRunBeforeThePlaceInTheRun) {
  ScratchDir dir;
  dir.Write("page.html", "<input name=\"neu\">\r\n");
  dir.Write("FELDKORB.INP", OldCopy());
  dir.Write("FELDKORB.OUT", "alt\r\n");
  ASSERT_EQ(mkdir((dir / "FELDKORB.VGL").c_str(), 0755), 0);
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"}, Options());
  EXPECT_EQ(run.status, 75) << run.out << run.err;
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Pfad-/Datei-Zugriffsfehler"));
  EXPECT_TRUE(StartsWith(run.err, "Hinweis: ")) << run.err;
  EXPECT_NE(run.err.find("FELDKORB.VGL"), std::string::npos) << run.err;
  if (GetParam() == CopyWay::kInRun) {
    EXPECT_TRUE(dir.Read("FELDKORB.INP") == OldCopy()) << "the new copy was put in place";
  } else {
    EXPECT_EQ(dir.Read("FELDKORB.INP"), "<input name=\"neu\">\r\n");
  }
  EXPECT_EQ(dir.Read("FELDKORB.OUT"), "");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"FELDKORB.INP", "FELDKORB.NAM", "FELDKORB.OUT",
                                                  "FELDKORB.VGL", "FELDMARK.HTM", "page.html"}));
}

// The working file named itself in a read-only directory: the copy onto
// itself has nothing to write and is done (it used to end with 53), and the
// run goes on to its first output file, which cannot be made anew there: a
// link under its name is not followed out of the directory.
TEST(WorkingCopyTest, TheWorkingFileNamedInAReadOnlyDirectoryIsCopiedOntoItself) {
  ScratchDir dir;
  Tmpfs readOnly(dir / "ro", "size=1m");
  if (!readOnly.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteFile(readOnly / "FELDKORB.INP", OldCopy());
  for (const auto& name : kOutputFiles) {
    dir.Write(name, "");
    ASSERT_EQ(symlink((dir / name).c_str(), (readOnly / name).c_str()), 0);
  }
  ASSERT_TRUE(readOnly.MakeReadOnly());
  ASSERT_NE(mkdir((readOnly / "probe").c_str(), 0755), 0) << "the directory is not read-only";

  const RunResult copy = RunProgram(FELDKORB_INTERPRETER, readOnly.path(),
                                    {"/C", "copy feldkorb.inp feldkorb.inp /y >nul"});
  EXPECT_EQ(copy.status, 0) << copy.out << copy.err;
  const RunResult run = RunFeldkorb(readOnly.path(), {"feldkorb.inp"});
  EXPECT_EQ(run.status, 70) << run.out;
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Zugriff nicht gestattet"));
  for (const auto& name : kOutputFiles) EXPECT_EQ(dir.Read(name), "") << name << " was written";
  EXPECT_TRUE(ReadFile(readOnly / "FELDKORB.INP") == OldCopy());
}

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

// The umask for the life of the object, then the one before.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(umask(mask)) {}
  ~Umask() { umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

// Caught when `feldkorb FELDKORB.OUT` copied the tag list of the last run as
// the page and then overwrote it, the user's page gone, status 0. A page that
// is one of the run's own output files, in any spelling or by a link, is
// refused as cp refuses a copy onto itself: 75, the page named, nothing
// touched. The working file itself may be named (a copy onto itself).
TEST(WorkingCopyTest, APageThatIsOneOfTheRunsOwnOutputsIsRefusedUntouched) {
  ScratchDir dir;
  dir.Write("page.html", "<input name=\"alt\">\r\n");
  ASSERT_EQ(RunFeldkorb(dir.path(), {"page.html"}).status, 0);
  std::map<std::string, std::string> before;
  for (const auto& name : kOutputFiles) before[name] = dir.Read(name);
  before["FELDKORB.INP"] = dir.Read("FELDKORB.INP");
  ASSERT_EQ(symlink("FELDKORB.VGL", (dir / "link.html").c_str()), 0);
  for (const std::string page :
       {"FELDKORB.OUT", "feldkorb.nam", "FeldMark.Htm", "./feldkorb.vgg", "link.html"}) {
    SCOPED_TRACE(page);
    const RunResult run = RunFeldkorb(dir.path(), {page});
    EXPECT_EQ(run.status, 75) << run.out << run.err;
    EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Pfad-/Datei-Zugriffsfehler"));
    EXPECT_TRUE(StartsWith(run.err, "Hinweis: Die Seite „")) << run.err;
    EXPECT_NE(run.err.find("selbst schreibt"), std::string::npos) << run.err;
    for (const auto& [name, bytes] : before) EXPECT_TRUE(dir.Read(name) == bytes) << name;
  }
  const RunResult itself = RunFeldkorb(dir.path(), {"feldkorb.inp"});
  EXPECT_EQ(itself.status, 0) << itself.out << itself.err;
  EXPECT_EQ(itself.err, "");
}

// Caught when a working copy with a second name (a hard link to a file of the
// user's) was scanned as the page: only the one-link file that the copy made
// is read; with another name it is refused with 75, the hint telling why.
TEST(WorkingCopyTest, AWorkingCopyWithASecondNameIsNotScanned) {
  ScratchDir dir;
  dir.Write("FELDKORB.INP", "<input name=\"fremd\">\r\n");
  ASSERT_EQ(link((dir / "FELDKORB.INP").c_str(), (dir / "other.txt").c_str()), 0);
  const RunResult run = RunFeldkorb(dir.path(), {"feldkorb.inp"});
  EXPECT_EQ(run.status, 75) << run.out << run.err;
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Pfad-/Datei-Zugriffsfehler"));
  EXPECT_EQ(run.err,
            "Hinweis: „FELDKORB.INP“ hat 2 Namen (harte Links) und ist darum nicht die "
            "Arbeitskopie, die dieser Lauf angelegt hat; FELDKORB liest sie nicht. Abhilfe: in "
            "einem eigenen Verzeichnis starten.\n");
  for (const auto& name : kOutputFiles) EXPECT_EQ(dir.Read(name), "") << name;
}

// Caught when a 0600 page became a 0644 working copy that every user could
// read, and a new output took the bits of a hard-linked 0666 file planted
// under its name. The working copy takes the page's bits less the umask; an
// output 0666 less the umask; an old file narrows them only where it is the
// user's own with one link.
TEST(WorkingCopyTest, NewFilesTakeThePagesBitsNarrowedOnlyByTheUsersOwnOneLinkFile) {
  const Umask mask(022);
  struct Case {
    const char* what;
    mode_t page;
    mode_t old;  // 0: no old file; with kLinked: a second name
    bool linked;
    mode_t copy, output;  // FELDKORB.INP, FELDKORB.VGL after the run
  };
  const std::vector<Case> cases = {
      {"a private page", 0600, 0, false, 0600, 0644},
      {"an ordinary page", 0644, 0, false, 0644, 0644},
      {"a page open to all", 0666, 0, false, 0644, 0644},
      {"a read-only page", 0444, 0, false, 0644, 0644},
      {"own private old files", 0644, 0600, false, 0600, 0600},
      {"own old files open to all", 0644, 0666, false, 0644, 0644},
      {"old files with a second name", 0600, 0666, true, 0600, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("page.html", "<input name=\"neu\">\r\n");
    ASSERT_EQ(chmod((dir / "page.html").c_str(), c.page), 0);
    ScratchDir elsewhere;
    for (const char* name : {"FELDKORB.INP", "FELDKORB.VGL"}) {
      if (c.old == 0) continue;
      const std::string old = c.linked ? elsewhere / name : dir / name;
      WriteFile(old, "alt\r\n");
      ASSERT_EQ(chmod(old.c_str(), c.old), 0);
      if (c.linked) {
        ASSERT_EQ(link(old.c_str(), (dir / name).c_str()), 0);
      }
    }
    const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(dir.Read("FELDKORB.VGL"), "neu=\r\n");
    EXPECT_EQ(ModeOf(dir / "FELDKORB.INP"), c.copy | S_IWUSR)
        << std::oct << ModeOf(dir / "FELDKORB.INP");
    EXPECT_EQ(ModeOf(dir / "FELDKORB.VGL"), c.output) << std::oct << ModeOf(dir / "FELDKORB.VGL");
    if (c.linked) {
      EXPECT_EQ(ReadFile(elsewhere / "FELDKORB.INP"), "alt\r\n");
      EXPECT_EQ(ModeOf(elsewhere / "FELDKORB.VGL"), c.old);
    }
  }
}

// Caught when a default ACL of the directory (`setfacl -d -m u:NAME:rw`) made
// every output writable by that user even under umask 077: the outputs were
// created with 0666, and the umask does not apply under a default ACL. The
// bits are given to the create call, so the ACL's mask follows them (as for
// cp): the group bits of the mode show the mask.
TEST(WorkingCopyTest, ADefaultAclOfTheDirectoryLendsNoWriteBit) {
  const Umask mask(022);
  ScratchDir dir;
  if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (package acl) is missing";
  const RunResult acl =
      RunProgram("/usr/bin/setfacl", dir.path(), {"-d", "-m", "u:nobody:rw", dir.path()});
  if (acl.status != 0) GTEST_SKIP() << "no ACLs here: " << acl.err;
  dir.Write("page.html", "<input name=\"neu\">\r\n");
  ASSERT_EQ(chmod((dir / "page.html").c_str(), 0644), 0);
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> files = kOutputFiles;
  files.push_back("FELDKORB.INP");
  for (const auto& name : files) {
    EXPECT_EQ(ModeOf(dir / name) & (S_IWGRP | S_IWOTH), 0u)
        << name << " " << std::oct << ModeOf(dir / name);
  }
}

// Caught when a run ended right after the copy left the new page as the
// working copy beside the previous page's complete results. Once the copy
// is made, the outputs of the earlier run are emptied before the run acts on
// a request to end it: an interpreter that asks its caller to end as it
// finishes (and holds out until it has) shows it.
TEST(WorkingCopyTest, ARunEndedRightAfterTheCopyLeavesNoResultsOfTheLastPage) {
  ScratchDir dir;
  dir.Write("old.html", "<input name=\"alt\" value=\"1\">\r\n");
  dir.Write("new.html", "<input name=\"neu\" value=\"2\">\r\n");
  ASSERT_EQ(RunFeldkorb(dir.path(), {"old.html"}).status, 0);
  ASSERT_EQ(dir.Read("FELDKORB.VGL"), "alt=1\r\n");
  const std::string script = dir / "copy-then-end.sh";
  WriteFile(script, std::string("#!/bin/sh\ntrap '' TERM\n\"") + FELDKORB_INTERPRETER +
                        "\" \"$@\" || exit 1\nkill -TERM $PPID\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const RunResult run =
      RunFeldkorb(dir.path(), {"new.html"}, WithEnvironment({"COMSPEC=" + script}));
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.out << run.err;
  EXPECT_TRUE(EndsWith(run.out, "*Unterbrochen*")) << run.out;
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "<input name=\"neu\" value=\"2\">\r\n");
  for (const auto& name : kOutputFiles) EXPECT_EQ(dir.Read(name), "") << name;
}

}  // namespace
}  // namespace feldkorb::testing
