// A whole scan of arbitrary bytes as the working file, run inside the fuzzing
// process. Besides what the sanitizers catch, every run must:
// - end through the run end with 0, 14 (text store full), 62 (nothing to
//   read) or 5 (a join longer than 32767 bytes), with 62 exactly when the data
//   is empty or begins with 1Ah, and 5 only when the data holds more than
//   32767 bytes: a join checks the length before the room, and only a tag
//   that keeps taking lines joins two Texts of that size while both fit in
//   the store;
// - give back all the room it took from the text store and close every file
//   it opened;
// - leave the five output files, empty after error 62, and the working file
//   as it was;
// - write the same key=value lines to the plain and the marked template, the
//   marked one with " [option]" or " [value]" behind each.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "frame/channels.h"
#include "frame/console.h"
#include "frame/failure.h"
#include "frame/text.h"
#include "fuzz/fuzz_support.h"
#include "scanner/run.h"

namespace feldkorb::fuzz {
namespace {

constexpr const char* kWorkingFile = "FELDKORB.INP";
using testing::kOutputFiles;

std::string ReadWhole(const char* name) {
  std::string bytes;
  FILE* file = std::fopen(name, "rb");
  if (!file) Fail(std::string("cannot read ") + name);
  char block[4096];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
  std::fclose(file);
  return bytes;
}

// The plain template that goes with a marked one: each line without its
// marker. A CR inside a line always follows an LF, so "]" CR LF is the end of
// a marked line and nothing else.
std::string WithoutMarkers(const std::string& marked) {
  std::string plain;
  std::size_t start = 0;
  while (start < marked.size()) {
    const std::size_t end = marked.find("]\r\n", start);
    if (end == std::string::npos) Fail("FELDKORB.VGG holds a line without a marker");
    std::string_view line(marked.data() + start, end + 1 - start);
    bool found = false;
    for (const std::string_view marker : {" [option]", " [value]"}) {
      if (!found && line.ends_with(marker)) {
        line.remove_suffix(marker.size());
        found = true;
      }
    }
    if (!found) Fail("FELDKORB.VGG holds a line without a marker");
    plain.append(line).append("\r\n");
    start = end + 3;
  }
  return plain;
}

// The exit status the scan ends with.
int Scan() {
  try {
    StartTestRun(PutBackFuzzerSignals);
    RunScan();
  } catch (const RunOver& over) {
    return over.status;
  }
  Fail("the scan came back without ending the run");
}

}  // namespace
}  // namespace feldkorb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace feldkorb::fuzz;
  SetUpOnce("feldkorb-scan");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  WriteFile(kWorkingFile, input);
  // Output files from the run before must not pass for this run's.
  for (const char* name : kOutputFiles) unlink(name);

  const int storeBefore = feldkorb::StoreUsed();
  const int freeBefore = LowestFreeDescriptor();
  const int status = Scan();

  if (feldkorb::StoreUsed() != storeBefore) {
    Fail("text store not given back: " + std::to_string(storeBefore) + " bytes in use before, " +
         std::to_string(feldkorb::StoreUsed()) + " after (status " + std::to_string(status) + ")");
  }
  if (LowestFreeDescriptor() != freeBefore) Fail("a file was left open by the run");
  // What ReadLine can give: the bytes before the first 1Ah, less the NULs.
  std::size_t dataBytes = 0;
  for (const char byte : input.substr(0, input.find('\x1a'))) dataBytes += byte != '\0';
  if (status == 5 && dataBytes <= static_cast<std::size_t>(feldkorb::kMaxTextLength)) {
    Fail("error 5 for a working file of only " + std::to_string(dataBytes) + " data bytes");
  }
  if (status != 0 && status != 5 && status != 14 && status != 62) {
    Fail("the run ended with status " + std::to_string(status));
  }
  const bool nothingToRead = input.empty() || input[0] == '\x1a';
  if ((status == 62) != nothingToRead) {
    Fail(nothingToRead ? "no error 62 for a working file without data"
                       : "error 62 for a working file with data");
  }
  for (const char* name : kOutputFiles) {
    struct stat fileStatus;
    if (stat(name, &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode)) {
      Fail(std::string(name) + " is missing after the run");
    }
    if (status == 62 && fileStatus.st_size != 0) {
      Fail(std::string(name) + " is not empty after error 62");
    }
  }
  if (ReadWhole(kWorkingFile) != input) Fail("the working file was changed by the run");
  // A failure can come between the plain line of a block and its marked one.
  const std::string plain = ReadWhole("FELDKORB.VGL");
  const std::string expectedPlain = WithoutMarkers(ReadWhole("FELDKORB.VGG"));
  if (status == 0 ? plain != expectedPlain : !plain.starts_with(expectedPlain)) {
    Fail("FELDKORB.VGL does not hold the lines of FELDKORB.VGG without their markers");
  }
  return 0;
}
