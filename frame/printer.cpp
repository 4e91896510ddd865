#include "frame/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/failure.h"
#include "frame/process.h"

extern char** environ;

namespace feldkorb {
namespace {

int printerInput = -1;
pid_t printerPid = -1;
// Printers whose input was closed while they still ran: reaped once they
// have ended, never waited for.
std::vector<pid_t> finishing;

void ReapFinished() {
  std::erase_if(finishing, [](pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

// The printer's input is closed; it finishes the job by itself, and neither
// a normal end nor the switch waits for it. Only a run being ended by a
// break gives it `patience` for that, then asks it to end: a printer that
// stopped reading while a break request is pending is given no patience.
void StopPrinter(std::chrono::milliseconds patience = kGrace) {
  if (printerInput < 0) return;
  close(printerInput);
  printerInput = -1;
  if (BreakRequested()) {
    AwaitChild(printerPid, patience);
  } else {
    finishing.push_back(printerPid);
    ReapFinished();
  }
  printerPid = -1;
}

// `lpr` from the absolute directories of PATH, in their order; an empty or
// relative entry stands for the current directory, which may hold anything
// that a page came with, and is skipped. Without PATH, the system's default.
// The first that can be started is; the error of the last try otherwise.
int SpawnPrinter(pid_t* pid, const posix_spawn_file_actions_t* files,
                 const posix_spawnattr_t* attributes) {
  std::string search;
  if (const char* path = std::getenv("PATH")) {
    search = path;
  } else {
    const std::size_t length = confstr(_CS_PATH, nullptr, 0);
    if (length > 0) {
      search.resize(length);
      confstr(_CS_PATH, search.data(), length);
      search.resize(length - 1);
    }
  }
  char program[] = "lpr";
  char* arguments[] = {program, nullptr};
  int failed = ENOENT;
  for (std::size_t start = 0;;) {
    const std::size_t colon = search.find(':', start);
    const std::string entry = search.substr(start, colon - start);
    if (!entry.empty() && entry[0] == '/') {
      const std::string candidate = entry + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) {
        failed = posix_spawn(pid, candidate.c_str(), files, attributes, arguments, environ);
        if (failed == 0 || (failed != ENOENT && failed != EACCES && failed != ENOTDIR)) {
          return failed;
        }
      }
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return failed;
}

// The printer's input does not block: a printer that takes nothing holds the
// run only until a break request has come and kGrace has passed without it
// taking a byte. A slow printer that still reads is waited for.
}  // namespace

void CopyToPrinter(std::string_view bytes) {
  std::size_t done = 0;
  bool haveBreak = false;
  Clock::time_point since;
  while (printerInput >= 0 && done < bytes.size()) {
    const ssize_t written = write(printerInput, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      haveBreak = false;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      if (BreakRequested()) {
        if (!haveBreak) {
          haveBreak = true;
          since = Clock::now();
        } else if (Since(since, kGrace)) {
          StopPrinter(std::chrono::milliseconds(0));
          return;
        }
      }
      ReadyToWaitOutside();
      pollfd printer = {printerInput, POLLOUT, 0};
      poll(&printer, 1, kSliceMs);
      continue;
    }
    StopPrinter();  // first, so the report itself does not fail again
    FatalError(kDeviceIoError);
  }
}

bool PrinterCopyOn() { return printerInput >= 0; }

void SetPrinterCopy(bool on) {
  if (!on) {
    StopPrinter();
    return;
  }
  if (printerInput >= 0) return;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) FatalError(kDeviceIoError);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, pipeEnds[0], STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (!CallerIgnoresTerminalStop()) sigaddset(&defaults, SIGTTOU);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  ReapFinished();
  pid_t pid;
  const int failed = SpawnPrinter(&pid, &files, &attributes);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  close(pipeEnds[0]);
  if (failed != 0) {
    close(pipeEnds[1]);
    FatalError(kDeviceIoError);
  }
  printerInput = pipeEnds[1];
  printerPid = pid;
  fcntl(printerInput, F_SETFL, fcntl(printerInput, F_GETFL) | O_NONBLOCK);
}

}  // namespace feldkorb
