// The working copy under faults: the copy is put in place whole or not at
// all, so a full medium, an unwritable copy or an interrupted copy leave the
// old working copy as it was and no file of the copy behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

// The bug: on a full medium the copy left a partial working file over the
// old one, holding the space.
TEST(WorkingCopyTest, AFullMediumLeavesTheOldCopyAndTheSpace) {
  ScratchDir dir;
  dir.Write("page.html", ManyFields(20000));  // about a megabyte
  Tmpfs disk(dir / "disk", "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteFile(disk / "FELDKORB.INP", OldCopy());
  ASSERT_EQ(ReadFile(disk / "FELDKORB.INP"), OldCopy());
  const unsigned long freeBefore = disk.FreeBlocks();
  ASSERT_GT(freeBefore, 0u);

  const RunResult run = RunFeldkorb(disk.path(), {dir / "page.html"});
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Datei nicht gefunden"));
  EXPECT_TRUE(ReadFile(disk / "FELDKORB.INP") == OldCopy()) << "the old copy was changed";
  EXPECT_EQ(ListDirectory(disk.path()), std::vector<std::string>{"FELDKORB.INP"});
  EXPECT_EQ(disk.FreeBlocks(), freeBefore);
}

// An interrupted copy: the interpreter copies from a pipe whose writer has
// written a part and then stalls, and is ended by a signal.
class InterruptedCopyTest : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedCopyTest, LeavesTheOldCopyAndNoOtherFile) {
  const int signo = GetParam();
  ScratchDir dir;
  dir.Write("FELDKORB.INP", OldCopy());
  ASSERT_EQ(mkfifo((dir / "pipe.htm").c_str(), 0644), 0);
  // Both ends held here: the copy sees no end of its source.
  const int pipe = open((dir / "pipe.htm").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  const std::string part(10000, 'n');
  ASSERT_EQ(write(pipe, part.data(), part.size()), static_cast<ssize_t>(part.size()));

  PtyRun copy(FELDKORB_INTERPRETER, dir.path(), {"/C", "copy pipe.htm feldkorb.inp /y >nul"});
  // The copy is under way when the part has reached a file.
  ASSERT_TRUE(copy.WaitUntil([&] {
    for (const auto& name : dir.List()) {
      if (name != "pipe.htm" && StartsWith(dir.Read(name), part)) return true;
    }
    return false;
  })) << "the copy did not start";
  kill(copy.pid(), signo);
  EXPECT_EQ(copy.Finish(), 128 + signo);
  close(pipe);

  EXPECT_TRUE(dir.Read("FELDKORB.INP") == OldCopy()) << "the old copy was changed";
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"FELDKORB.INP", "pipe.htm"}))
      << "a file of the copy was left";
}

// The three requests to end, and a signal of another kind that ends a
// process.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedCopyTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGUSR1),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A working copy without any write bit is not replaced, as an output file
// without one is refused: the copy fails, so the run ends with 53 before any
// output file is touched.
TEST(WorkingCopyTest, AWorkingCopyWithoutAWriteBitIsKept) {
  ScratchDir dir;
  dir.Write("page.html", "<input name=\"neu\">\r\n");
  dir.Write("FELDKORB.INP", OldCopy());
  ASSERT_EQ(chmod((dir / "FELDKORB.INP").c_str(), 0444), 0);
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Datei nicht gefunden"));
  EXPECT_TRUE(dir.Read("FELDKORB.INP") == OldCopy());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"FELDKORB.INP", "page.html"}));

  // With a write bit for anyone it is replaced, and keeps its bits.
  ASSERT_EQ(chmod((dir / "FELDKORB.INP").c_str(), 0440 | S_IWOTH), 0);
  EXPECT_EQ(RunFeldkorb(dir.path(), {"page.html"}).status, 0);
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "<input name=\"neu\">\r\n");
  struct stat status;
  ASSERT_EQ(stat((dir / "FELDKORB.INP").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0440u | S_IWOTH);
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

}  // namespace
}  // namespace feldkorb::testing
