// What both fuzzers need around a run carried out inside the fuzzing process:
// a scratch directory, a quiet standard output, and a run end that comes back
// to the fuzzer as an exception instead of ending the process.
#ifndef FELDKORB_FUZZ_FUZZ_SUPPORT_H_
#define FELDKORB_FUZZ_FUZZ_SUPPORT_H_

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/failure.h"
#include "frame/hints.h"
#include "frame/test_run.h"

namespace feldkorb::fuzz {

using testing::RunOver;
using testing::StartTestRun;
using testing::ThrowRunOver;

// A broken invariant: said on standard error (standard output is gone), then
// abort, which libFuzzer reports with the input that caused it.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "\nfeldkorb fuzz: %s\n", what.c_str());
  std::abort();
}

// The signals that a run takes over. libFuzzer has its own handlers for some
// of them; those are put back after every start of a run, so that Ctrl+C and
// the fuzzer's own stops end the fuzzing, not one run of it.
inline constexpr std::array<int, 6> kRunSignals = {SIGINT,  SIGTERM, SIGHUP,
                                                   SIGTSTP, SIGQUIT, SIGPIPE};

struct SavedSignals {
  std::array<struct sigaction, kRunSignals.size()> actions;
};

inline SavedSignals& FuzzerSignals() {
  static SavedSignals saved;
  return saved;
}

inline void PutBackFuzzerSignals() {
  for (std::size_t i = 0; i < kRunSignals.size(); ++i) {
    sigaction(kRunSignals[i], &FuzzerSignals().actions[i], nullptr);
  }
}

inline std::string& ScratchDirectory() {
  static std::string path;
  return path;
}

// The scratch directory holds only the files of the runs, no folders.
inline void RemoveScratchDirectory() {
  const std::string& path = ScratchDirectory();
  if (path.empty()) return;
  if (DIR* listing = opendir(path.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((path + "/" + name).c_str());
    }
    closedir(listing);
  }
  rmdir(path.c_str());
}

// Once per process: a scratch directory of its own under TMPDIR (parallel
// workers each get one, removed when the process exits normally), standard
// output to /dev/null, no hints, the throwing run end, and the fuzzer's signal
// handlers noted.
inline void SetUpOnce(const char* prefix) {
  static bool done = false;
  if (done) return;
  done = true;
  const char* tmp = std::getenv("TMPDIR");
  std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(scratch.data())) Fail("cannot make a scratch directory in " + scratch);
  if (chdir(scratch.c_str()) != 0) Fail("cannot enter the scratch directory");
  ScratchDirectory() = scratch;
  std::atexit(RemoveScratchDirectory);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) Fail("cannot send standard output to /dev/null");
  close(null);
  SetRunEnd(ThrowRunOver);
  // Standard error is the fuzzer's log: no hint for every page with LF.
  SetHintOutput(-1);
  for (std::size_t i = 0; i < kRunSignals.size(); ++i) {
    sigaction(kRunSignals[i], nullptr, &FuzzerSignals().actions[i]);
  }
}

inline void WriteFile(const char* name, std::string_view bytes) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail(std::string("cannot create ") + name);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) Fail(std::string("cannot write ") + name);
    done += static_cast<std::size_t>(written);
  }
  close(fd);
}

// The lowest free file descriptor: the same before and after a run unless the
// run left a file open.
inline int LowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open /dev/null");
  close(fd);
  return fd;
}

}  // namespace feldkorb::fuzz

#endif  // FELDKORB_FUZZ_FUZZ_SUPPORT_H_
