// What a page is by its first bytes: text of one byte per character, or a
// kind that the scan cannot read (UTF-16, a packed file, a PDF, binary
// bytes), whose hint replaces the advice on line ends.
//
// - Only the first block of the input is looked at; the verdict is a guess
//   from magic numbers and the share of NUL and control bytes, never a
//   reason to stop the scan.
#ifndef FELDKORB_FRAME_PAGE_KIND_H_
#define FELDKORB_FRAME_PAGE_KIND_H_

#include <string_view>

namespace feldkorb {

enum class PageKind { kText, kUtf16Le, kUtf16Be, kUtf16Bom, kGzip, kZip, kPdf, kBinary };

PageKind KindOfPage(std::string_view firstBytes);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_PAGE_KIND_H_
