/*
 * Runs the fast scan and its reference twin over the same page and tells the first point on which
 * they disagree. CompareScans calls ScanPage once for each; ScanPage writes the input file, sends
 * standard output and the hints to files, runs the scan and collects everything in a ScanOutcome,
 * which Difference then compares. Standard output, the hint output and fixed file names in the
 * current directory are shared by the whole process, so scans must run one after another.
 */
#include "scanner/reference_compare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "frame/channels.h"
#include "frame/console.h"
#include "frame/failure.h"
#include "frame/hints.h"
#include "frame/test_run.h"
#include "frame/text.h"
#include "scanner/reference.h"
#include "scanner/reference_store.h"
#include "scanner/run.h"

namespace feldkorb::reference {
namespace {

std::string ReadWhole(int fd) {
  std::string bytes;
  // The scan wrote through a duplicate of this descriptor, which shares its offset, so reading has
  // to go back to the start first.
  if (lseek(fd, 0, SEEK_SET) != 0) throw std::runtime_error("cannot rewind a capture file");
  char block[65536];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(got));
  if (got < 0) throw std::runtime_error("cannot read a capture file");
  return bytes;
}

void Empty(int fd) {
  // Cutting the file to length 0 does not move the offset; without the seek the next output would
  // start behind a gap of zero bytes.
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot empty a capture file");
  }
}

std::string ReadFile(const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  // A file that was not created is compared as this text, so it differs from one that exists but
  // is empty.
  if (fd < 0) return "<missing>";
  std::string bytes = ReadWhole(fd);
  close(fd);
  return bytes;
}

void WriteFile(const char* name, std::string_view bytes) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(std::string("cannot create ") + name);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) throw std::runtime_error(std::string("cannot write ") + name);
    done += static_cast<std::size_t>(written);
  }
  close(fd);
}

// " an Adresse SSSS:OOOO" at the end of a report line, the digits masked.
void MaskAddresses(std::string& console) {
  constexpr std::string_view kLead = " an Adresse ";
  for (std::size_t at = console.find(kLead); at != std::string::npos;
       at = console.find(kLead, at + 1)) {
    const std::size_t digits = at + kLead.size();
    // Nine characters of address and CR LF make the 11 bytes asked for. Only the colon and the
    // line end are checked, not the digits; any other shape stays as it is.
    if (console.size() >= digits + 11 && console[digits + 4] == ':' &&
        console.compare(digits + 9, 2, "\r\n") == 0) {
      console.replace(digits, 9, "SSSS:OOOO");
    }
  }
}

// Where two byte strings first differ, with a little of both around it.
std::string FirstDifference(const std::string& what, const std::string& fast,
                            const std::string& reference) {
  std::size_t at = 0;
  while (at < fast.size() && at < reference.size() && fast[at] == reference[at]) ++at;
  // The excerpt starts up to 40 bytes before the difference and is at most 80 bytes long: a
  // difference at byte 100 shows bytes 60 to 139. As from is never beyond the end of either
  // string, substr cannot throw.
  const std::size_t from = at < 40 ? 0 : at - 40;
  auto near = [&](const std::string& bytes) {
    std::string shown;
    for (const char byte : bytes.substr(from, 80)) {
      const auto c = static_cast<unsigned char>(byte);
      if (c >= 32 && c < 127) {
        shown.push_back(byte);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        shown += escaped;
      }
    }
    return shown;
  };
  return what + " differs at byte " + std::to_string(at) + " (fast " + std::to_string(fast.size()) +
         " bytes, reference " + std::to_string(reference.size()) + "): fast \"" + near(fast) +
         "\", reference \"" + near(reference) + "\"";
}

// Gives an empty string when the outcomes agree, else only the first difference found. Store left
// over is looked at last, so it is reported only for scans that match in everything else.
std::string Difference(const ScanOutcome& fast, const ScanOutcome& reference) {
  if (fast.status != reference.status) {
    return "status: fast " + std::to_string(fast.status) + ", reference " +
           std::to_string(reference.status);
  }
  if (fast.console != reference.console) {
    return FirstDifference("console", fast.console, reference.console);
  }
  for (std::size_t i = 0; i < kOutputFiles.size(); ++i) {
    if (fast.files[i] != reference.files[i]) {
      return FirstDifference(kOutputFiles[i], fast.files[i], reference.files[i]);
    }
  }
  if (fast.hint != reference.hint) return FirstDifference("hint", fast.hint, reference.hint);
  if (fast.storeLeft != 0 || reference.storeLeft != 0) {
    return "store not given back: fast " + std::to_string(fast.storeLeft) + " bytes, reference " +
           std::to_string(reference.storeLeft);
  }
  return "";
}

}  // namespace

ScanOutcome ScanPage(std::string_view page, void (*scan)(), int captureFd, AfterStart afterStart) {
  WriteFile("FELDKORB.INP", page);
  Empty(captureFd);
  const int hintFd = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (hintFd < 0) throw std::runtime_error("cannot make a file for the hint");
  // Text still buffered from before must go to the real standard output; flushed later, it would
  // land in the capture file and count as console text of the scan.
  std::fflush(stdout);
  const int savedOut = dup(STDOUT_FILENO);
  dup2(captureFd, STDOUT_FILENO);
  SetHintOutput(hintFd);
  // Each scan keeps its own store; whatever either keeps after the run is
  // a leak.
  const int storeBefore = StoreUsed() + TwinStoreUsed();
  ScanOutcome outcome;
  try {
    testing::StartTestRun(afterStart);
    // The end of a run arrives here as a RunOver exception carrying the status, so the clean-up
    // below is reached although RunReferenceScan never returns.
    scan();
  } catch (const testing::RunOver& over) {
    outcome.status = over.status;
  }
  SetRunEnd(nullptr);
  SetHintOutput(STDERR_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(savedOut);
  outcome.storeLeft = StoreUsed() + TwinStoreUsed() - storeBefore;
  outcome.console = ReadWhole(captureFd);
  MaskAddresses(outcome.console);
  outcome.hint = ReadWhole(hintFd);
  close(hintFd);
  for (std::size_t i = 0; i < kOutputFiles.size(); ++i) {
    outcome.files[i] = ReadFile(kOutputFiles[i]);
    // Each output is removed once read, so the next scan cannot be credited with a file that this
    // one left behind.
    unlink(kOutputFiles[i]);
  }
  unlink("FELDKORB.INP");
  return outcome;
}

// Both scans use the same capture file; that works because ScanPage empties it first and returns
// the console text as a copy. The status handed back is that of the fast scan, whether or not the
// two agree.
Comparison CompareScans(std::string_view page, int captureFd, AfterStart afterStart) {
  const ScanOutcome fast = ScanPage(page, RunScan, captureFd, afterStart);
  const ScanOutcome reference = ScanPage(page, RunReferenceScan, captureFd, afterStart);
  return {Difference(fast, reference), fast.status};
}

}  // namespace feldkorb::reference
