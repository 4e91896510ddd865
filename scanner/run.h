// The run over the working files: six channels, one pass over the input,
// the summary line.
#ifndef FELDKORB_SCANNER_RUN_H_
#define FELDKORB_SCANNER_RUN_H_

#include <cstddef>
#include <vector>

#include "frame/text.h"

namespace feldkorb {

// The channels of a run.
inline constexpr int kWorkingInput = 1;  // FELDKORB.INP
inline constexpr int kTagList = 2;       // FELDKORB.OUT
inline constexpr int kNameList = 3;      // FELDKORB.NAM
inline constexpr int kCommented = 4;     // FELDMARK.HTM
inline constexpr int kPlain = 5;         // FELDKORB.VGL
inline constexpr int kMarked = 6;        // FELDKORB.VGG

// The stretch of the bytes read that the tag finder searched last for the
// common ending of the start patterns.
struct EndingAhead {
  unsigned long fill = 0;
  const char* from = nullptr;  // the stretch searched, from and to
  const char* to = nullptr;
  const char* clear = nullptr;  // no ending begins in [from, clear)
};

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
  EndingAhead endingAhead;
  // The places of the common ending in the line, and those new in the buffer
  // it was joined onto; kept from line to line, so that they seldom need
  // memory.
  std::vector<std::size_t> linePlaces;
  std::vector<std::size_t> joinedPlaces;
};

// Scans the working file into the five output files; never returns.
[[noreturn]] void RunScan();

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_RUN_H_
