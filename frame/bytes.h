// The classes of bytes that the line reader looks for: the four that end or
// break a line (NUL, LF, CR, 1Ah), runs of NUL, and the line ends found
// together with the places where a mark may begin. These loops are where
// reading spends its time, so they are inline and use SSE2 where it exists;
// the plain loops give the same results.
#ifndef FELDKORB_FRAME_BYTES_H_
#define FELDKORB_FRAME_BYTES_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>

namespace feldkorb::channel_state {

// Bytes that ReadLine must look at one by one; all others are copied in runs.
inline constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special = {};
  special[0x00] = special[0x0A] = special[0x0D] = special[0x1A] = true;
  return special;
}();

// The first byte from `p` on that is NUL, LF, CR or 1Ah, or `end`. Lines are
// mostly ordinary bytes, so this is the hot loop of reading.
inline const char* NextSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  // The four bytes are the only ones up to 1Ah that matter, and bytes up to
  // 1Ah are rare in pages (tabs aside): they are picked out by one unsigned
  // comparison and then looked at one by one.
  const __m128i ctrlZ = _mm_set1_epi8(0x1A);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, ctrlZ), ctrlZ)));
    while (mask != 0) {
      const char* at = p + __builtin_ctz(mask);
      if (kSpecial[static_cast<unsigned char>(*at)]) return at;
      mask &= mask - 1;
    }
    p += 16;
  }
#endif
  while (p < end && !kSpecial[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The bytes among the 16 from `p` on (17 must be at hand) that end or break
// a line (NUL, LF, CR, 1Ah), and those that are `first` followed by `second`
// (either case where it is a lower-case letter), as bits 0 to 15: the line
// ends and the places where a mark may begin, found in one pass.
inline unsigned LineEvents(const char* p, char first, char second) {
  const bool letter = static_cast<unsigned>(second - 'a') < 26u;
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\x1A'))));
  // A letter's case bit is set before the comparison, so both cases match.
  const __m128i pairs = _mm_and_si128(
      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(first)),
      _mm_cmpeq_epi8(_mm_or_si128(after, _mm_set1_epi8(letter ? 0x20 : 0)), _mm_set1_epi8(second)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, pairs)));
#else
  unsigned events = 0;
  for (int i = 0; i < 16; ++i) {
    const char after = letter ? static_cast<char>(p[i + 1] | 0x20) : p[i + 1];
    if (kSpecial[static_cast<unsigned char>(p[i])] || (p[i] == first && after == second)) {
      events |= 1u << i;
    }
  }
  return events;
#endif
}

// The first byte from `p` on that is not NUL, or `end`: a stretch of NUL
// bytes (a sparse page, a disk image) is dropped as fast as it is read.
inline const char* PastNuls(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
    if (mask != 0xFFFF) return p + __builtin_ctz(~mask);
    p += 16;
  }
#endif
  while (p < end && *p == '\0') ++p;
  return p;
}

}  // namespace feldkorb::channel_state

#endif  // FELDKORB_FRAME_BYTES_H_
