#include "frame/page_kind.h"

#include <cstddef>

namespace feldkorb {

PageKind KindOfPage(std::string_view bytes) {
  const auto starts = [bytes](std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
  };
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) return PageKind::kUtf16Bom;
  if (starts("\x1F\x8B")) return PageKind::kGzip;
  if (starts("PK\x03\x04") || starts("PK\x05\x06") || starts("PK\x07\x08")) return PageKind::kZip;
  if (starts("%PDF-")) return PageKind::kPdf;
  // UTF-16 of a page is mostly ASCII: a NUL in every other byte, the other
  // half text. A few characters beyond Latin-1 have no NUL.
  const std::size_t pairs = bytes.size() / 2;
  if (pairs >= 4) {
    std::size_t evenNul = 0, oddNul = 0;
    for (std::size_t i = 0; i < 2 * pairs; i += 2) {
      evenNul += bytes[i] == '\0';
      oddNul += bytes[i + 1] == '\0';
    }
    if (oddNul * 10 >= pairs * 9 && evenNul * 10 <= pairs) return PageKind::kUtf16Le;
    if (evenNul * 10 >= pairs * 9 && oddNul * 10 <= pairs) return PageKind::kUtf16Be;
  }
  // Text has few control bytes besides tabs, line ends and form feeds.
  std::size_t control = 0;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    control += (value < 0x20 && value != '\t' && value != '\n' && value != '\r' && value != '\f') ||
               value == 0x7F;
  }
  return !bytes.empty() && 2 * control > bytes.size() ? PageKind::kBinary : PageKind::kText;
}

}  // namespace feldkorb
