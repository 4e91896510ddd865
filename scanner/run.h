// The run over the working files: six channels, one pass over the input,
// the summary line.
#ifndef FELDKORB_SCANNER_RUN_H_
#define FELDKORB_SCANNER_RUN_H_

#include <cstddef>

#include "frame/text.h"
#include "scanner/files.h"

namespace feldkorb {

// What the tag finder works on; one for the whole run.
struct ScanState {
  Text buffer;  // the input not yet consumed by the tag finder
  // The room of a buffer whose bytes were not kept: a line in which no
  // start pattern stands is replaced by the next line unread. Charged as the
  // buffer it stands for; `buffer` is empty meanwhile.
  StoreReservation unkeptBuffer{0};
  bool pendingFlag = false;   // a tag has begun and its end is still missing
  int pendingKind = 0;        // its kind, 1 to 4; read only while pending
  Number fieldCount = 0;      // complete field tags so far
  long long untakenTags = 0;  // field tags that no start pattern took
};

// Scans the working file into the five output files; never returns.
[[noreturn]] void RunScan();

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_RUN_H_
