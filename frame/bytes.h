// The classes of bytes that the line reader looks for: the four that end or
// break a line (NUL, LF, CR, 1Ah) and runs of NUL. These loops are where
// reading a line spends its time, so they are inline and use SSE2 where it
// exists; the plain loops give the same results.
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
