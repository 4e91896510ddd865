#include "command/copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
