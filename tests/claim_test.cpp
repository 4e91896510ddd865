// Runs side by side in one directory: the first claims it, every other run
// that comes while it works is refused with error 70 and touches nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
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
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(first.status, 0);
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
      EXPECT_EQ(runs[i].err, "") << i;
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

}  // namespace
}  // namespace feldkorb::testing
