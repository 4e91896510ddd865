#include "frame/hints.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "frame/failure.h"
#include "frame/hint_texts.h"

namespace feldkorb {
namespace {

int hintOutput = STDERR_FILENO;

}  // namespace

std::string TakeHint(int status) {
  std::string hint = HintText(TakeNotes(), status);
  if (!hint.empty()) hint += "\n";
  return hint;
}

void WriteHint(int status) {
  std::string hint = TakeHint(status);
  if (hint.empty() || hintOutput < 0) return;
  // At a terminal the line ends in CR LF, as the console's lines do.
  if (isatty(hintOutput)) {
    hint.pop_back();
    hint += "\r\n";
  }
  const char* bytes = hint.data();
  std::size_t count = hint.size();
  while (count > 0) {
    // A reader that stopped reading holds the run only until a request to
    // end it has come (its signal interrupts the write), then for the grace.
    if (BreakRequested() && !TakesBytesWithinGrace(hintOutput)) return;
    const ssize_t written = write(hintOutput, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // Handed over non-blocking: wait until it takes more.
      pollfd output = {hintOutput, POLLOUT, 0};
      poll(&output, 1, kSliceMs);
      continue;
    }
    if (written <= 0) return;  // advice only: a closed standard error loses it
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void SetHintOutput(int fd) { hintOutput = fd; }

}  // namespace feldkorb
