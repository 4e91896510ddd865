// The index of a read, made in one pass over its bytes, thirty-two at a
// time with AVX2 where the processor has it, else sixteen with SSE2; the
// plain loop gives the same bits.
#include "frame/read_index.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "frame/ascii.h"
#include "frame/bytes.h"
#include "frame/failure.h"

namespace feldkorb::channel_state {

namespace {

// Whether `byte` is a lower-case letter: one that A to Z fold onto.
bool IsLowerLetter(char byte) { return AsciiUpper(byte) != byte; }

// The bytes of the mark that pick out the places to compare it whole: a
// third would cost more than the few places it leaves out.
constexpr std::size_t kPicking = 2;

// The first look at 64 bytes, bit i for byte i: the bytes that end or break
// a line, and the places where the mark's first two bytes stand.
struct WordBits {
  std::uint64_t ends = 0;
  std::uint64_t pairs = 0;
};

WordBits PlainBits(const char* p, char first, char second) {
  WordBits bits;
  for (int i = 0; i < 64; ++i) {
    if (kSpecial[static_cast<unsigned char>(p[i])]) bits.ends |= std::uint64_t{1} << i;
    if (AsciiLower(p[i]) == first && AsciiLower(p[i + 1]) == second) {
      bits.pairs |= std::uint64_t{1} << i;
    }
  }
  return bits;
}

#if defined(__SSE2__)
// The same with SSE2, sixteen bytes at a time.
WordBits Bits16(const char* p, char first, char second) {
  const __m128i want1 = _mm_set1_epi8(first),
                case1 = _mm_set1_epi8(IsLowerLetter(first) ? 0x20 : 0);
  const __m128i want2 = _mm_set1_epi8(second),
                case2 = _mm_set1_epi8(IsLowerLetter(second) ? 0x20 : 0);
  WordBits bits;
  for (int part = 0; part < 4; ++part) {
    const char* q = p + 16 * part;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\x1A'))));
    const __m128i pairs = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, case1), want1),
                                        _mm_cmpeq_epi8(_mm_or_si128(after, case2), want2));
    const int shift = 16 * part;
    bits.ends |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(ends))} << shift;
    bits.pairs |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(pairs))} << shift;
  }
  return bits;
}

// The same with AVX2, thirty-two bytes at a time, where the processor has
// it: the index is half the passes of SSE2.
__attribute__((target("avx2"))) WordBits Bits32(const char* p, char first, char second) {
  const __m256i want1 = _mm256_set1_epi8(first),
                case1 = _mm256_set1_epi8(IsLowerLetter(first) ? 0x20 : 0);
  const __m256i want2 = _mm256_set1_epi8(second),
                case2 = _mm256_set1_epi8(IsLowerLetter(second) ? 0x20 : 0);
  WordBits bits;
  for (int part = 0; part < 2; ++part) {
    const char* q = p + 32 * part;
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    const __m256i ends =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')),
                                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))),
                        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()),
                                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\x1A'))));
    const __m256i pairs = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(bytes, case1), want1),
                                           _mm256_cmpeq_epi8(_mm256_or_si256(after, case2), want2));
    const int shift = 32 * part;
    bits.ends |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(ends))} << shift;
    bits.pairs |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(pairs))} << shift;
  }
  return bits;
}
#endif

// The words of the index for the `words` times 64 bytes at `data`, each
// place of the mark's first bytes then compared whole.
template <typename Bits>
[[gnu::always_inline]] inline void IndexWords(Bits bitsOf, const char* data, std::size_t words,
                                              std::string_view mark, std::uint64_t* ends,
                                              std::uint64_t* marks) {
  for (std::size_t w = 0; w < words; ++w) {
    const char* p = data + 64 * w;
    WordBits bits = bitsOf(p, mark[0], mark[1]);
    ends[w] = bits.ends;
    marks[w] = bits.pairs;
    if (mark.size() <= kPicking) continue;
    for (; bits.pairs != 0; bits.pairs &= bits.pairs - 1) {
      const int at = __builtin_ctzll(bits.pairs);
      if (!FoldedEquals(p + at + kPicking, mark.substr(kPicking))) {
        marks[w] &= ~(std::uint64_t{1} << at);
      }
    }
  }
}

void IndexPlain(const char* data, std::size_t words, std::string_view mark, std::uint64_t* ends,
                std::uint64_t* marks) {
  IndexWords(PlainBits, data, words, mark, ends, marks);
}

#if defined(__SSE2__)
void Index16(const char* data, std::size_t words, std::string_view mark, std::uint64_t* ends,
             std::uint64_t* marks) {
  IndexWords(Bits16, data, words, mark, ends, marks);
}

__attribute__((target("avx2"))) void Index32(const char* data, std::size_t words,
                                             std::string_view mark, std::uint64_t* ends,
                                             std::uint64_t* marks) {
  IndexWords(Bits32, data, words, mark, ends, marks);
}
#endif

// The bits from `from` on cleared in the words from `from`'s on.
void ClearFrom(std::vector<std::uint64_t>& bits, std::size_t from) {
  for (std::size_t w = from / 64; w < bits.size(); ++w) {
    const std::size_t first = w * 64;
    bits[w] &= from <= first ? 0 : ~std::uint64_t{0} >> (64 - (from - first));
  }
}

}  // namespace

void IndexRead(ReadIndex& index, const char* data, std::size_t length, std::string_view mark,
               unsigned long fill, IndexWidth widest) {
  if (mark.size() < 2 || mark.size() > kLongestMark) FatalError(kIllegalCall);
  for (const char byte : mark) {
    if (AsciiLower(byte) != byte) FatalError(kIllegalCall);  // no byte would match it
  }
  const std::size_t words = (length + 63) / 64;
  index.ends.resize(words);
  index.marks.resize(words);
  using Way = void (*)(const char*, std::size_t, std::string_view, std::uint64_t*, std::uint64_t*);
  Way way = IndexPlain;
#if defined(__SSE2__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (widest != IndexWidth::kPlain) way = widest == IndexWidth::kWidest && avx2 ? Index32 : Index16;
#endif
  way(data, words, mark, index.ends.data(), index.marks.data());
  // The bytes loaded past the read are whatever an earlier read left there.
  ClearFrom(index.ends, length);
  ClearFrom(index.marks, length < mark.size() ? 0 : length - mark.size() + 1);
  index.mark.assign(mark);
  index.fill = fill;
}

}  // namespace feldkorb::channel_state
