/*
 * Runs test code as a whole program run inside the test process. InRun points standard output at a
 * temporary file, starts the run and turns the RunOver thrown at its end into a status, on which
 * StatusOf and RunsThrough build. WorkDir and StoreFiller change process-wide state in their
 * constructors and put it back in their destructors, also when RunOver unwinds through them.
 */
#include "frame/test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "frame/channels.h"
#include "frame/console.h"
#include "frame/failure.h"
#include "frame/test_run.h"
#include "frame/text.h"

namespace feldkorb::testing {

Ended InRun(const std::function<void()>& body) {
  // Bytes still buffered from before the run would otherwise land in the capture file.
  std::fflush(stdout);
  char name[] = "/tmp/feldkorb-out-XXXXXX";
  const int capture = mkstemp(name);
  const int saved = dup(STDOUT_FILENO);
  dup2(capture, STDOUT_FILENO);
  Ended ended;
  StartTestRun();
  try {
    body();
    CloseAll();
    FlushConsole();  // as every end of a run does
  } catch (const RunOver& over) {
    ended.status = over.status;
  }
  SetRunEnd(nullptr);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  // Opened anew by name to read from the first byte, as the offset of `capture` has moved with the
  // writes.
  std::ifstream file(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  ended.out = bytes.str();
  close(capture);
  unlink(name);
  return ended;
}

int StatusOf(const std::function<void()>& body) { return InRun(body).status; }

::testing::AssertionResult RunsThrough(const std::function<void()>& body) {
  const Ended ended = InRun(body);
  if (ended.status == -1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the run ended with " << ended.status << " after writing \"" << ended.out << "\"";
}

WorkDir::WorkDir() {
  previous_ = std::filesystem::current_path().string();
  std::string pattern = "/tmp/feldkorb-unit-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

WorkDir::~WorkDir() {
  // The directory is left before it is removed.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WorkDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream file(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::string WorkDir::Read(const std::string& name) const {
  std::ifstream file(path_ + "/" + name, std::ios::binary);
  // Tells a file that can't be opened from an empty one.
  if (!file) return "<missing>";
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// With 100 bytes unused and `free` 40, this takes 60.
StoreFiller::StoreFiller(int free) : taken_(kStoreSize - StoreUsed() - free) {
  TakeRoom(taken_, kStoreFull);
}

StoreFiller::~StoreFiller() { GiveRoom(taken_); }

}  // namespace feldkorb::testing
