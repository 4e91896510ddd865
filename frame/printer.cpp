#include "frame/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "frame/failure.h"
#include "frame/process.h"

extern char** environ;

namespace feldkorb {
namespace {

int printerInput = -1;
pid_t printerPid = -1;

// The printer's input is closed; it finishes the job by itself, unless the
// run is being ended and it does not within `patience`. A printer that
// stopped reading while a break request is pending is given no patience:
// it is asked to end at once, and the run then ends as a break.
void StopPrinter(std::chrono::milliseconds patience = kGrace) {
  if (printerInput < 0) return;
  close(printerInput);
  printerInput = -1;
  AwaitChild(printerPid, patience);
  printerPid = -1;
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
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  char program[] = "lpr";
  char* arguments[] = {program, nullptr};
  pid_t pid;
  const int failed = posix_spawnp(&pid, program, &files, &attributes, arguments, environ);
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
