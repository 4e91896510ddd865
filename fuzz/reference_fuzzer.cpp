// The fast scan and its reference twin on the same bytes as the working file,
// one after the other inside the fuzzing process: any difference in the exit
// status, the console text, the hint, the five output files or the room given
// back to the text store aborts, with the difference on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "scanner/reference_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace feldkorb::fuzz;
  SetUpOnce("feldkorb-reference");
  static const int capture = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (capture < 0) Fail("cannot make a file for standard output");
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const auto comparison = feldkorb::reference::CompareScans(page, capture, PutBackFuzzerSignals);
  if (!comparison.difference.empty()) Fail("the scans differ: " + comparison.difference);
  return 0;
}
