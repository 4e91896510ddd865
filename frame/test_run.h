// The start of a run inside a test or fuzzer process, shared by the unit
// tests, the fuzzers and the comparison with the reference scan: the end of
// the run throws RunOver instead of ending the process. Header only, so that
// the fuzzers use it without the unit tests' library.
#ifndef FELDKORB_FRAME_TEST_RUN_H_
#define FELDKORB_FRAME_TEST_RUN_H_

#include <array>

#include "frame/channels.h"
#include "frame/console.h"
#include "frame/failure.h"

namespace feldkorb::testing {

// Thrown by the run end: the exit status the run would have ended with.
struct RunOver {
  int status;
};

[[noreturn]] inline void ThrowRunOver(int status) { throw RunOver{status}; }

// Starts a run as the program does (failure state, console, channels) with
// the throwing end; `afterStart` runs once the failure state is set up, for
// what must be put back over it (a fuzzer's own signal handlers).
inline void StartTestRun(void (*afterStart)() = nullptr) {
  StartRun();
  if (afterStart) afterStart();
  SetRunEnd(ThrowRunOver);
  StartConsole();
  StartChannels();
}

// The five output files, in the order the run opens them.
inline constexpr std::array<const char*, 5> kOutputFiles = {
    "FELDKORB.OUT", "FELDKORB.NAM", "FELDMARK.HTM", "FELDKORB.VGL", "FELDKORB.VGG"};

}  // namespace feldkorb::testing

#endif  // FELDKORB_FRAME_TEST_RUN_H_
