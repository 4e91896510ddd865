// The fast scan and its reference twin run on the same page, in-process and
// one after the other, in the current directory: everything a user can see
// of a run is caught and compared.
#ifndef FELDKORB_SCANNER_REFERENCE_COMPARE_H_
#define FELDKORB_SCANNER_REFERENCE_COMPARE_H_

#include <array>
#include <string>
#include <string_view>

#include "frame/test_run.h"

namespace feldkorb::reference {

using testing::kOutputFiles;

// What a run leaves behind.
struct ScanOutcome {
  int status = -1;
  // Standard output, the report's address masked: it names the place in the
  // program that failed, which two programs cannot share.
  std::string console;
  std::string hint;  // what would go to standard error
  std::array<std::string, kOutputFiles.size()> files;
  int storeLeft = 0;  // bytes of the text store still taken after the run
};

// Called right after the run's start has taken over the signals; the fuzzer
// puts its own handlers back there.
using AfterStart = void (*)();

// Writes `page` as FELDKORB.INP into the current directory, which must hold
// nothing else of a run, runs `scan` on it and removes the files again.
// Standard output is caught in `captureFd`, a file of its own.
ScanOutcome ScanPage(std::string_view page, void (*scan)(), int captureFd,
                     AfterStart afterStart = nullptr);

struct Comparison {
  std::string difference;  // "" when every part of the outcomes is the same
  int status = -1;         // the fast scan's
};

// Runs the fast scan and the reference one on `page` and tells what differs
// first.
Comparison CompareScans(std::string_view page, int captureFd, AfterStart afterStart = nullptr);

}  // namespace feldkorb::reference

#endif  // FELDKORB_SCANNER_REFERENCE_COMPARE_H_
