// The stand-ins for bytes that must not reach a terminal as controls: the
// console's screen and the hints show them, never send them raw.
#ifndef FELDKORB_FRAME_STANDINS_H_
#define FELDKORB_FRAME_STANDINS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace feldkorb {

// Shown for a byte that must not reach the terminal as a control.
inline constexpr std::string_view kStandIn = "?";

// One character or one stand-in of the bytes at `bytes` (not empty, its
// lead 80h or above): `length` bytes, shown as they are when `shown`.
struct Utf8Piece {
  std::size_t length;
  bool shown;
};

// Only well-formed UTF-8 passes: shortest form, no surrogates, nothing above
// U+10FFFF. Anything else is cut into maximal invalid subparts (the longest
// beginning of a well-formed sequence, at least one byte), one stand-in
// each, so a truncated character costs one cell and a stray byte one. A
// well-formed C1 control (U+0080 to U+009F) is one character and so one
// stand-in.
Utf8Piece NextUtf8(std::string_view bytes);

// `bytes` as a terminal may be given them: every C0 control, DEL and every
// piece that NextUtf8 does not show becomes a stand-in. For bytes that come
// from outside (names of files and processes, user names) in one line of
// text.
std::string TerminalSafe(std::string_view bytes);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_STANDINS_H_
