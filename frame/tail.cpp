/*
 * SetArguments joins the arguments into one line and keeps it whole and cut to kTailLength bytes.
 * Both tail readers trim the cut copy afresh on each call, so until SetArguments has run they
 * yield an empty tail.
 */
#include "frame/tail.h"

#include "frame/ascii.h"

namespace feldkorb {
namespace {

std::string commandTail;
std::string givenArguments;

// The tail with CommandTail's cuts, upper-cased or as typed.
std::string CutTail(bool upper) {
  std::string_view tail = commandTail;
  const std::size_t first = tail.find_first_not_of(' ');
  tail.remove_prefix(first == std::string_view::npos ? tail.size() : first);
  std::string result;
  for (const char byte : tail) {
    if (byte == '\r' || byte == '\0') break;
    result.push_back(upper ? AsciiUpper(byte) : byte);
  }
  return result;
}

}  // namespace

void SetArguments(int argc, const char* const* argv) {
  givenArguments.clear();
  for (int i = 1; i < argc; ++i) givenArguments.append(" ").append(argv[i]);
  // The limit counts blanks that CutTail skips later, so one 200-byte name leaves 126 bytes.
  commandTail = givenArguments.substr(0, kTailLength);
}

std::string_view GivenArguments() { return givenArguments; }

Text CommandTail(Site site) {
  Enter(site);
  return Text(CutTail(true));
}

std::string TypedCommandTail(Site site) {
  Enter(site);
  return CutTail(false);
}

}  // namespace feldkorb
