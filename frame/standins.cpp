#include "frame/standins.h"

namespace feldkorb {

Utf8Piece NextUtf8(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // ED A0 to ED BF are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  }
  if (length == 0) return {1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const bool fits =
        i < bytes.size() && (i == 1 ? at(i) >= low && at(i) <= high : (at(i) & 0xC0) == 0x80);
    // The bytes before the misfit form one piece: E2 82 41 fails at i = 2, giving a length of 2,
    // and 41h is then read afresh as "A".
    if (!fits) return {i, false};
  }
  if (lead == 0xC2 && at(1) < 0xA0) return {2, false};  // C1
  return {length, true};
}

std::string TerminalSafe(std::string_view bytes) {
  std::string safe;
  safe.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      safe += bytes[i];
    } else if (byte >= 0x80) {
      const Utf8Piece piece = NextUtf8(bytes.substr(i));
      safe += piece.shown ? bytes.substr(i, piece.length) : kStandIn;
      // The loop's ++i passes the last byte of the piece.
      i += piece.length - 1;
    } else {
      safe += kStandIn;
    }
  }
  return safe;
}

}  // namespace feldkorb
