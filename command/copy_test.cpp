#include "command/copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::WorkDir;

TEST(ParseCopy, KnowsOnlyTheCopyCommand) {
  struct Case {
    std::string line;
    bool known;
    std::string source, target;
    bool toNull;
  };
  const std::vector<Case> cases = {
      {"copy \"A B.HTM\" feldkorb.inp /y >nul", true, "A B.HTM", "feldkorb.inp", true},
      {"COPY page.htm out.txt /Y", true, "page.htm", "out.txt", false},
      {"copy \"X;Y|Z&>$(A)\" feldkorb.inp /y >nul", true, "X;Y|Z&>$(A)", "feldkorb.inp", true},
      {"copy a", false, "", "", false},
      {"copy a b c", false, "", "", false},
      {"del a", false, "", "", false},
      {"copy \"a b\"c d", false, "", "", false},
      {"copy \"a d", false, "", "", false},
      {"copy a b /x", false, "", "", false},
      {"copy a b >out", false, "", "", false},
      {"", false, "", "", false},
  };
  for (const auto& c : cases) {
    const auto command = ParseCopy(c.line);
    ASSERT_EQ(command.has_value(), c.known) << c.line;
    if (!command) continue;
    EXPECT_EQ(command->source, c.source);
    EXPECT_EQ(command->target, c.target);
    EXPECT_EQ(command->toNull, c.toNull);
  }
}

TEST(CarryOut, CopiesByteForByteWithoutRegardToCase) {
  WorkDir dir;
  const std::string bytes = std::string("a\0b\x1A\r\n\xff", 7) + std::string(100000, 'z');
  dir.Write("Page.Html", bytes);
  dir.Write("feldkorb.inp", "older and longer content than before");
  std::string message;
  EXPECT_TRUE(CarryOut({"PAGE.HTML", "feldkorb.inp", true}, message)) << message;
  EXPECT_EQ(dir.Read("feldkorb.inp"), bytes);
  EXPECT_TRUE(CarryOut({"PAGE.HTML", "new.inp", true}, message));
  EXPECT_EQ(dir.Read("NEW.INP"), bytes);
  // A shorter page leaves nothing of the longer copy before it.
  dir.Write("short.htm", "kurz");
  EXPECT_TRUE(CarryOut({"SHORT.HTM", "feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("feldkorb.inp"), "kurz");
  dir.Write("empty.htm", "");
  EXPECT_TRUE(CarryOut({"EMPTY.HTM", "feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("feldkorb.inp"), "");
}

// Regression: such files report a size of 0, and the kernel's own copy gave
// nothing for them.
TEST(CarryOut, CopiesAFileWhoseSizeTheSystemDoesNotKnow) {
  WorkDir dir;
  if (!std::filesystem::exists("/proc/self/mounts")) GTEST_SKIP() << "no /proc here";
  std::string message;
  EXPECT_TRUE(CarryOut({"/proc/self/mounts", "feldkorb.inp", true}, message)) << message;
  EXPECT_NE(dir.Read("FELDKORB.INP").find(" / "), std::string::npos);
}

TEST(CarryOut, ACopyOntoItselfLeavesTheFileAlone) {
  WorkDir dir;
  dir.Write("FELDKORB.INP", "keep me");
  std::string message;
  EXPECT_TRUE(CarryOut({"FELDKORB.INP", "feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "keep me");
}

TEST(CarryOut, FailsWithoutTouchingTheTargetWhenTheSourceCannotBeRead) {
  WorkDir dir;
  dir.Write("FELDKORB.INP", "older copy");
  mkdir((dir.path() + "/FOLDER").c_str(), 0755);
  std::string message;
  EXPECT_FALSE(CarryOut({"MISSING.HTM", "feldkorb.inp", true}, message));
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(CarryOut({"FOLDER", "feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "older copy");
}

// The names in the current directory, sorted; the copy's own file among them
// if it was left behind.
std::vector<std::string> Listing(const std::string& directory = ".") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

// The old copy is put aside whole: a reader that has it open goes on reading
// it, and the new copy keeps its permission bits. A copy without any write
// bit is not replaced, as an output file without one is refused.
TEST(CarryOut, ReplacesTheTargetWholeUnlessItHasNoWriteBit) {
  struct Case {
    mode_t mode;
    bool replaced;
  };
  const std::vector<Case> cases = {{0644, true},  {0600, true},  {0200, true},
                                   {0020, true},  {0002, true},  {0444, false},
                                   {0555, false}, {0400, false}, {0000, false}};
  for (const auto& c : cases) {
    // Only root reads back a file without the owner's read bit.
    if (!(c.mode & S_IRUSR) && geteuid() != 0) continue;
    WorkDir dir;
    dir.Write("PAGE.HTM", "neue Seite");
    dir.Write("FELDKORB.INP", "alte Kopie");
    ASSERT_EQ(chmod("FELDKORB.INP", c.mode), 0);
    const int reader = open("FELDKORB.INP", O_RDONLY | O_CLOEXEC);
    std::string message;
    EXPECT_EQ(CarryOut({"page.htm", "feldkorb.inp", true}, message), c.replaced)
        << std::oct << c.mode;
    EXPECT_EQ(dir.Read("FELDKORB.INP"), c.replaced ? "neue Seite" : "alte Kopie")
        << std::oct << c.mode;
    EXPECT_EQ(ModeOf("FELDKORB.INP"), c.mode) << std::oct << c.mode;
    EXPECT_EQ(message.empty(), c.replaced) << message;
    char old[16] = {};
    EXPECT_EQ(read(reader, old, sizeof old), 10);
    EXPECT_STREQ(old, "alte Kopie");
    close(reader);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
  }
}

TEST(CarryOut, ANewTargetGetsTheModeThatTheCreationMaskLeaves) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "x");
  const mode_t saved = umask(027);
  std::string message;
  EXPECT_TRUE(CarryOut({"page.htm", "feldkorb.inp", true}, message)) << message;
  umask(saved);
  EXPECT_EQ(ModeOf("FELDKORB.INP"), 0640u);
}

// Nothing is made for a copy onto itself, however the name reaches the file:
// so it counts as done where nothing could be written.
TEST(CarryOut, ACopyOntoItselfIsDoneWhateverTheTargetsMode) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "selbst");
  ASSERT_EQ(chmod("PAGE.HTM", 0444), 0);
  ASSERT_EQ(symlink("PAGE.HTM", "FELDKORB.INP"), 0);
  std::string message;
  EXPECT_TRUE(CarryOut({"page.htm", "page.htm", true}, message)) << message;
  EXPECT_TRUE(CarryOut({"page.htm", "feldkorb.inp", true}, message)) << message;
  EXPECT_TRUE(CarryOut({"feldkorb.inp", "page.htm", true}, message)) << message;
  EXPECT_TRUE(std::filesystem::is_symlink("FELDKORB.INP"));
  EXPECT_EQ(dir.Read("PAGE.HTM"), "selbst");
  EXPECT_EQ(ModeOf("PAGE.HTM"), 0444u);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
}

// As a program that opens the name: a link is followed to the file it names,
// and that file is replaced, or made when it is not there yet.
TEST(CarryOut, FollowsLinksToTheFileTheyName) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "neu");
  ASSERT_EQ(mkdir("sub", 0755), 0);
  dir.Write("sub/REAL.INP", "alt");
  ASSERT_EQ(symlink("REAL.INP", "sub/LINK"), 0);
  ASSERT_EQ(symlink("sub/LINK", "FELDKORB.INP"), 0);
  ASSERT_EQ(symlink("sub/MADE.INP", "NEW.INP"), 0);
  ASSERT_EQ(symlink("LOOP.INP", "LOOP.INP"), 0);
  std::string message;
  EXPECT_TRUE(CarryOut({"page.htm", "feldkorb.inp", true}, message)) << message;
  EXPECT_TRUE(CarryOut({"page.htm", "new.inp", true}, message)) << message;
  EXPECT_FALSE(CarryOut({"page.htm", "loop.inp", true}, message));
  EXPECT_EQ(dir.Read("sub/REAL.INP"), "neu");
  EXPECT_EQ(dir.Read("sub/MADE.INP"), "neu");
  EXPECT_TRUE(std::filesystem::is_symlink("FELDKORB.INP"));
  EXPECT_TRUE(std::filesystem::is_symlink("sub/LINK"));
  EXPECT_TRUE(std::filesystem::is_symlink("NEW.INP"));
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"FELDKORB.INP", "LOOP.INP", "NEW.INP", "PAGE.HTM", "sub"}));
  EXPECT_EQ(Listing("sub"), (std::vector<std::string>{"LINK", "MADE.INP", "REAL.INP"}));
}

// A pipe (or a device) takes the bytes as they come; it is never replaced by
// a file.
TEST(CarryOut, WritesIntoAPipeWithoutReplacingIt) {
  WorkDir dir;
  const std::string bytes(200000, 'p');
  dir.Write("PAGE.HTM", bytes);
  ASSERT_EQ(mkfifo("FELDKORB.INP", 0644), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = open("FELDKORB.INP", O_RDONLY | O_CLOEXEC);
    char block[4096];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0) received.append(block, got);
    close(fd);
  });
  std::string message;
  EXPECT_TRUE(CarryOut({"page.htm", "feldkorb.inp", true}, message)) << message;
  reader.join();
  EXPECT_TRUE(received == bytes) << received.size() << " bytes received";
  struct stat status;
  ASSERT_EQ(lstat("FELDKORB.INP", &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
}

// A source that opens but cannot be read, and a target in a folder that is
// not there: the old copy stays and no file of the copy is left.
TEST(CarryOut, AFailedCopyLeavesTheOldCopyAndNoOtherFile) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "neu");
  dir.Write("FELDKORB.INP", "alte Kopie");
  std::string message;
  EXPECT_FALSE(CarryOut({"/proc/self/mem", "feldkorb.inp", true}, message));
  EXPECT_EQ(message, "Fehler beim Kopieren - /proc/self/mem");
  EXPECT_FALSE(CarryOut({"page.htm", "none/feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "alte Kopie");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
}

TEST(InterpreterMain, RefusesAnythingElseWithAFailureStatus) {
  WorkDir dir;
  dir.Write("A.HTM", "x");
  const char* good[] = {"command", "/C", "copy \"a.htm\" feldkorb.inp /y >nul"};
  EXPECT_EQ(InterpreterMain(3, good), 0);
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "x");
  const char* missing[] = {"command", "/C", "copy \"none.htm\" feldkorb.inp /y >nul"};
  EXPECT_EQ(InterpreterMain(3, missing), 1);
  const char* unknown[] = {"command", "/C", "del a.htm"};
  EXPECT_EQ(InterpreterMain(3, unknown), 2);
  const char* noSwitch[] = {"command", "copy a.htm b.htm"};
  EXPECT_EQ(InterpreterMain(2, noSwitch), 2);
  EXPECT_EQ(dir.Read("A.HTM"), "x");
}

}  // namespace
}  // namespace feldkorb
