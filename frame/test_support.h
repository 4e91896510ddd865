// In-process runs for unit tests: the end of a run throws instead of ending
// the process, and what the run writes to standard output is caught.
#ifndef FELDKORB_FRAME_TEST_SUPPORT_H_
#define FELDKORB_FRAME_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace feldkorb::testing {

struct Ended {
  int status = -1;  // the exit status the run ended with; -1 if it went on
  std::string out;  // what it wrote to standard output
};

// Starts a run (failure state, console, channels), runs `body` in it and
// tells how it ended.
Ended InRun(const std::function<void()>& body);

// The exit status of `body` in a run, -1 when it returned normally.
int StatusOf(const std::function<void()>& body);

// Success when `body` returned normally in a run; a failure that names the
// status when the run ended early, so that a check after it cannot pass on
// what an early end left behind.
::testing::AssertionResult RunsThrough(const std::function<void()>& body);

// Takes all of the text store but `free` bytes, and gives them back however
// the run ends: a step must fail with error 14 exactly when it would need
// more than that.
class StoreFiller {
 public:
  explicit StoreFiller(int free);
  ~StoreFiller();
  StoreFiller(const StoreFiller&) = delete;
  StoreFiller& operator=(const StoreFiller&) = delete;

 private:
  int taken_;
};

// A fresh directory that the test works in; the previous one comes back.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace feldkorb::testing

#endif  // FELDKORB_FRAME_TEST_SUPPORT_H_
