// The index of a read, made in one pass over its bytes, sixteen at a time
// with SSE2 where it exists; the plain loop gives the same bits.
#include "frame/read_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/bytes.h"
#include "frame/failure.h"

namespace feldkorb::channel_state {

namespace {

bool IsLowerLetter(char byte) { return byte >= 'a' && byte <= 'z'; }

// Whether the byte `byte` of the read matches the mark's byte `want`: a
// lower-case letter matches both cases of the byte (with its case bit set,
// only A to Z fold onto a to z), every other byte itself.
bool Matches(char byte, char want) {
  return (IsLowerLetter(want) ? static_cast<char>(byte | 0x20) : byte) == want;
}

// The bytes of the mark that pick out the places to compare it whole: a
// third would cost more than the few places it leaves out.
constexpr std::size_t kPicking = 2;

// Whether the whole mark stands at `p`, its first bytes matched already.
bool RestMatches(const char* p, std::string_view mark) {
  for (std::size_t j = kPicking; j < mark.size(); ++j) {
    if (!Matches(p[j], mark[j])) return false;
  }
  return true;
}

// The bits of the 64 bytes from `p` on, bit i for p[i]: the line ends in
// `ends`, the starts of the mark in `marks` (the mark may reach past them).
// The mark's first bytes pick out the few places to compare it whole.
void IndexWord(const char* p, std::string_view mark, std::uint64_t& ends, std::uint64_t& marks) {
  std::uint64_t pairs = 0;
#if defined(__SSE2__)
  ends = 0;
  auto want = [](char byte) { return _mm_set1_epi8(byte); };
  auto caseBit = [](char byte) { return _mm_set1_epi8(IsLowerLetter(byte) ? 0x20 : 0); };
  const __m128i first = want(mark[0]), firstCase = caseBit(mark[0]);
  const __m128i second = want(mark[1]), secondCase = caseBit(mark[1]);
  for (int part = 0; part < 4; ++part) {
    const char* q = p + 16 * part;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    const __m128i endBytes =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\x1A'))));
    const __m128i pairBytes =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, firstCase), first),
                      _mm_cmpeq_epi8(_mm_or_si128(after, secondCase), second));
    const int shift = 16 * part;
    ends |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(endBytes))) << shift;
    pairs |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(pairBytes)))
             << shift;
  }
#else
  ends = 0;
  for (int i = 0; i < 64; ++i) {
    if (kSpecial[static_cast<unsigned char>(p[i])]) ends |= std::uint64_t{1} << i;
    if (Matches(p[i], mark[0]) && Matches(p[i + 1], mark[1])) pairs |= std::uint64_t{1} << i;
  }
#endif
  marks = pairs;
  if (mark.size() <= kPicking) return;
  for (; pairs != 0; pairs &= pairs - 1) {
    const int at = __builtin_ctzll(pairs);
    if (!RestMatches(p + at, mark)) marks &= ~(std::uint64_t{1} << at);
  }
}

// The bits from `from` on cleared in the words from `from`'s on.
void ClearFrom(std::vector<std::uint64_t>& bits, std::size_t from) {
  for (std::size_t w = from / 64; w < bits.size(); ++w) {
    const std::size_t first = w * 64;
    bits[w] &= from <= first ? 0 : ~std::uint64_t{0} >> (64 - (from - first));
  }
}

}  // namespace

void IndexRead(ReadIndex& index, const char* data, std::size_t length, std::string_view mark,
               unsigned long fill) {
  if (mark.size() < 2 || mark.size() > kLongestMark) FatalError(kIllegalCall);
  for (const char byte : mark) {
    if (byte >= 'A' && byte <= 'Z') FatalError(kIllegalCall);  // no byte would match it
  }
  const std::size_t words = (length + 63) / 64;
  index.ends.resize(words);
  index.marks.resize(words);
  for (std::size_t w = 0; w < words; ++w) {
    IndexWord(data + 64 * w, mark, index.ends[w], index.marks[w]);
  }
  // The bytes loaded past the read are whatever an earlier read left there.
  ClearFrom(index.ends, length);
  ClearFrom(index.marks, length < mark.size() ? 0 : length - mark.size() + 1);
  index.mark.assign(mark);
  index.fill = fill;
}

}  // namespace feldkorb::channel_state
