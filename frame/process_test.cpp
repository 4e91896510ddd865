/*
 * Checks RunShell by pointing COMSPEC at small scripts in a WorkDir and reading back what they
 * wrote. StatusOf gives -1 where RunShell returns and the error number where it ends the run,
 * which separates a command that failed from one that was not run. SetUp sets COMSPEC afresh for
 * each test, so a test may point it elsewhere.
 */
#include "frame/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::StatusOf;
using testing::WorkDir;

class RunShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An interpreter that records the arguments it was given.
    script_ = dir_.path() + "/record.sh";
    // Each argument is written in its own brackets, so a command split into words would show as
    // extra pairs. The exit status comes from FAIL, 0 when unset.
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

  // The script inherits FAIL and exits with 1: RunShell still returns, but with false.
  setenv("FAIL", "1", 1);
  EXPECT_EQ(StatusOf([&] { succeeded = RunShell("copy a b"); }), -1);
  unsetenv("FAIL");
  EXPECT_FALSE(succeeded);
}

TEST_F(RunShellTest, ACommandOfMoreThan124CharactersIsNeverRun) {
  EXPECT_EQ(StatusOf([] { RunShell(Text(std::string(124, 'c'))); }), -1);
  EXPECT_EQ(dir_.Read("ARGS"), "[/C][" + std::string(124, 'c') + "]");
  // Without this the record of the 124-character command would still be there to read below.
  std::remove((dir_.path() + "/ARGS").c_str());
  EXPECT_EQ(StatusOf([] { RunShell(Text(std::string(125, 'c'))); }), 5);
  EXPECT_EQ(dir_.Read("ARGS"), "<missing>");
}

// The run's handlers must never run in the interpreter, nor its own ignoring
// of SIGTTOU reach it, and a file size limit must make its writes fail as it
// makes the program's fail.
TEST_F(RunShellTest, TheInterpreterGetsTheRunsSignalsAtTheirDefaultsButSigxfszIgnored) {
  const std::string script = dir_.path() + "/ignored.sh";
  // $$ is the interpreter's own process, not that of sed.
  std::ofstream(script) << "#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > "
                        << dir_.path() << "/IGNORED\n";
  chmod(script.c_str(), 0755);
  setenv("COMSPEC", script.c_str(), 1);
  EXPECT_EQ(StatusOf([] { RunShell("copy a b"); }), -1);
  const std::string shown = dir_.Read("IGNORED");
  // Stops here because std::stoull would throw on "<missing>".
  ASSERT_NE(shown, "<missing>");
  const unsigned long long ignored = std::stoull(shown, nullptr, 16);
  // The mask holds signal n at bit n - 1: SIGINT, number 2, ignored alone would read as 2.
  const auto isIgnored = [ignored](int signo) { return ((ignored >> (signo - 1)) & 1) != 0; };
  EXPECT_TRUE(isIgnored(SIGXFSZ));
  for (const int signo :
       {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGTSTP, SIGQUIT, SIGCONT, SIGWINCH, SIGPIPE, SIGTTOU}) {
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
