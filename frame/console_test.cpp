#include "frame/console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/names.h"
#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::InRun;
using testing::StatusOf;
using testing::WorkDir;

// Standard output of the tests is a file: the console is the stream, 80 wide.
TEST(ConsoleStream, EndsALineBeforeAnItemThatDoesNotFit) {
  struct Case {
    const char* what;
    std::function<void()> writes;
    std::string expected;
  };
  const std::string ten = "abcdefghij";
  const std::vector<Case> cases = {
      {"names fill a line and the next one starts it whole",
       [&] {
         for (int i = 0; i < 8; ++i) WriteText(kConsole, {ten + " "});
         WriteLine(kConsole, {""});
       },
       [&] {
         std::string line;
         for (int i = 0; i < 7; ++i) line += ten + " ";
         return line + "\r\n" + ten + " \r\n";
       }()},
      {"an item that just fits stays",
       [] {
         WriteText(kConsole, {std::string(77, 'x')});
         WriteLine(kConsole, {"Gefunden:", " 5 "});
       },
       std::string(77, 'x') + "\r\nGefunden: 5 \r\n"},
      {"a number item of three at column 78 starts a new line",
       [] {
         WriteLine(kConsole, {std::string(78, 'x'), " 5 "});
       },
       std::string(78, 'x') + "\r\n 5 \r\n"},
      {"an item of 256 bytes or more starts a new line, unless at column 0",
       [] {
         WriteLine(kConsole, {std::string(300, 'a'), "b", std::string(256, 'c')});
       },
       std::string(300, 'a') + "\r\nb\r\n" + std::string(256, 'c') + "\r\n"},
      {"a line grown past the width ends before even the empty item",
       [] {
         WriteText(kConsole, {std::string(90, 'n') + " "});
         WriteLine(kConsole, {""});
       },
       std::string(90, 'n') + " \r\n\r\n"},
      {"CR and LF inside a text become CR LF and start the column afresh",
       [] {
         WriteLine(kConsole, {"a\rb\nc", std::string(79, 'd')});
       },
       "a\r\nb\r\nc" + std::string(79, 'd') + "\r\n"},
      {"a tab counts to the next multiple of eight",
       [] {
         WriteLine(kConsole, {"\t", std::string(72, 't'), "u"});
       },
       std::string(1, '\t').append(72, 't').append("\r\nu\r\n")},
      {"an item's length is its bytes, whatever its tabs do to the column",
       [] {
         WriteLine(kConsole, {std::string(70, 'x'), "\t\t ", "y"});
       },
       std::string(70, 'x') + "\t\t \r\ny\r\n"},
      {"control and code-page bytes reach the stream unchanged",
       [] { WriteLine(kConsole, {"\x1b[31m\x9b\xc2\x85\x07"}); }, "\x1b[31m\x9b\xc2\x85\x07\r\n"},
  };
  for (const auto& c : cases) {
    const auto ended = InRun(c.writes);
    EXPECT_EQ(ended.status, -1) << c.what;
    EXPECT_EQ(ended.out, c.expected) << c.what;
  }
}

TEST(CommandTail, IsRebuiltFromTheArgumentsAndUpperCased) {
  struct Case {
    std::vector<const char*> arguments;
    std::string tail;
  };
  const std::string longName(200, 'a');
  const std::vector<Case> cases = {
      {{"feldkorb", "page.htm"}, "PAGE.HTM"},
      {{"feldkorb", "   my page.htm  "}, "MY PAGE.HTM  "},
      {{"feldkorb", "my", "page.htm"}, "MY PAGE.HTM"},
      {{"feldkorb", "\tab.htm"}, "\tAB.HTM"},
      {{"feldkorb"}, ""},
      {{"feldkorb", "   "}, ""},
      {{"feldkorb", "a\rb"}, "A"},
      {{"feldkorb", "\xe4\xf6\xfc\xdf-z"}, "\xe4\xf6\xfc\xdf-Z"},
      {{"feldkorb", longName.c_str()}, std::string(126, 'A')},
  };
  for (const auto& c : cases) {
    SetArguments(static_cast<int>(c.arguments.size()), c.arguments.data());
    std::string tail;
    EXPECT_EQ(StatusOf([&] { tail = std::string(CommandTail().View()); }), -1);
    EXPECT_EQ(tail, c.tail) << ::testing::PrintToString(c.arguments);
  }
}

// The typed tail has the same bytes, cut at the same places, in the case the
// user typed them.
TEST(TypedCommandTail, HasTheCutsOfTheTailButTheTypedCase) {
  const std::string longName = std::string(100, 'b') + std::string(100, 'C');
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"feldkorb", "Page.htm"}, "Page.htm"},
      {{"feldkorb", "   my Page.htm  "}, "my Page.htm  "},
      {{"feldkorb", "a\rb"}, "a"},
      {{"feldkorb", "\xe4-z"}, "\xe4-z"},
      {{"feldkorb", longName.c_str()}, std::string(100, 'b') + std::string(26, 'C')},
  };
  for (const auto& [arguments, typed] : cases) {
    SetArguments(static_cast<int>(arguments.size()), arguments.data());
    std::string tail, upper;
    EXPECT_EQ(StatusOf([&] {
                tail = TypedCommandTail();
                upper = std::string(CommandTail().View());
              }),
              -1);
    EXPECT_EQ(tail, typed) << ::testing::PrintToString(arguments);
    EXPECT_EQ(UpperName(tail), upper) << ::testing::PrintToString(arguments);
  }
}

class RunShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An interpreter that records the arguments it was given.
    script_ = dir_.path() + "/record.sh";
    std::ofstream(script_) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > "
                           << dir_.path() << "/ARGS\nexit ${FAIL:-0}\n";
    chmod(script_.c_str(), 0755);
    setenv("COMSPEC", script_.c_str(), 1);
  }
  void TearDown() override { unsetenv("COMSPEC"); }
  WorkDir dir_;
  std::string script_;
};

TEST_F(RunShellTest, HandsTheCommandToTheInterpreterAfterSlashC) {
  bool succeeded = false;
  const std::string command = "copy \"a b.htm\" feldkorb.inp /y >nul; x | y";
  EXPECT_EQ(StatusOf([&] { succeeded = RunShell(Text(command)); }), -1);
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(dir_.Read("ARGS"), "[/C][" + command + "]");

  setenv("FAIL", "1", 1);
  EXPECT_EQ(StatusOf([&] { succeeded = RunShell("copy a b"); }), -1);
  unsetenv("FAIL");
  EXPECT_FALSE(succeeded);
}

TEST_F(RunShellTest, ACommandOfMoreThan124CharactersIsNeverRun) {
  EXPECT_EQ(StatusOf([] { RunShell(Text(std::string(124, 'c'))); }), -1);
  EXPECT_EQ(dir_.Read("ARGS"), "[/C][" + std::string(124, 'c') + "]");
  std::remove((dir_.path() + "/ARGS").c_str());
  EXPECT_EQ(StatusOf([] { RunShell(Text(std::string(125, 'c'))); }), 5);
  EXPECT_EQ(dir_.Read("ARGS"), "<missing>");
}

// The run's handlers must never run in the interpreter, and a file size limit
// must make its writes fail as it makes the program's fail.
TEST_F(RunShellTest, TheInterpreterGetsTheRunsSignalsAtTheirDefaultsButSigxfszIgnored) {
  const std::string script = dir_.path() + "/ignored.sh";
  std::ofstream(script) << "#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > "
                        << dir_.path() << "/IGNORED\n";
  chmod(script.c_str(), 0755);
  setenv("COMSPEC", script.c_str(), 1);
  EXPECT_EQ(StatusOf([] { RunShell("copy a b"); }), -1);
  const std::string shown = dir_.Read("IGNORED");
  ASSERT_NE(shown, "<missing>");
  const unsigned long long ignored = std::stoull(shown, nullptr, 16);
  const auto isIgnored = [ignored](int signo) { return ((ignored >> (signo - 1)) & 1) != 0; };
  EXPECT_TRUE(isIgnored(SIGXFSZ));
  for (const int signo :
       {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGTSTP, SIGQUIT, SIGCONT, SIGWINCH, SIGPIPE}) {
    EXPECT_FALSE(isIgnored(signo)) << strsignal(signo);
  }
}

TEST_F(RunShellTest, AnInterpreterThatCannotBeStartedIsErrorFive) {
  setenv("COMSPEC", (dir_.path() + "/missing").c_str(), 1);
  EXPECT_EQ(StatusOf([] { RunShell("copy a b"); }), 5);
  setenv("COMSPEC", dir_.path().c_str(), 1);  // a directory
  EXPECT_EQ(StatusOf([] { RunShell("copy a b"); }), 5);
}

}  // namespace
}  // namespace feldkorb
