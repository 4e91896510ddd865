// The command tail: the program's arguments as the one line that a DOS
// program is handed, blank-led, at most 127 bytes.
#ifndef FELDKORB_FRAME_TAIL_H_
#define FELDKORB_FRAME_TAIL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "frame/failure.h"
#include "frame/text.h"

namespace feldkorb {

// The longest command tail, its leading blank included.
inline constexpr std::size_t kTailLength = 127;

// Keeps the program's arguments for CommandTail.
void SetArguments(int argc, const char* const* argv);

// The arguments as given, each led by a blank, before any cut.
std::string_view GivenArguments();

// The arguments as one blank-led tail of at most 127 bytes, leading blanks
// skipped, cut at the first CR or NUL, a to z upper-cased.
Text CommandTail(Site site = Site::current());
// The same bytes as CommandTail, not upper-cased: the spelling that the user
// typed, which wins among entries that differ only in case. Not a Text, so
// the store is not charged for it.
std::string TypedCommandTail(Site site = Site::current());

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_TAIL_H_
