// The index of a read: for the bytes of one read of an input file, the
// bytes that end or break a line (NUL, LF, CR, 1Ah) and the places where a
// mark begins, one bit a byte, found in one pass over the read. The run
// finder passes lines by it and the tag finder takes the places of the mark
// in a line from it, so no byte of a read is searched twice.
#ifndef FELDKORB_FRAME_READ_INDEX_H_
#define FELDKORB_FRAME_READ_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace feldkorb::channel_state {

// Bytes past a read that the index may load: the input buffer holds them
// beside the bytes read, so that the last 64 bytes are indexed like the rest.
inline constexpr std::size_t kIndexSlack = 64 + 16;

// The longest mark that is indexed; the marks of the scan are shorter.
inline constexpr std::size_t kLongestMark = 16;

struct ReadIndex {
  unsigned long fill = 0;  // the read indexed (the channel's count); 0: none
  std::string mark;        // the mark whose places `marks` holds
  // Bit i of word w stands for byte 64 w + i of the read. A byte past the
  // read has no bit set; a mark has its bit only where it ends in the read.
  std::vector<std::uint64_t> ends;
  std::vector<std::uint64_t> marks;
};

// How many bytes the index takes at once: the widest that the processor
// has, or, for the tests that hold each way to the others, 16 (SSE2) or one.
enum class IndexWidth { kWidest, kSixteen, kPlain };

// Indexes the `length` bytes at `data` (kIndexSlack more must be readable)
// as read number `fill`, for `mark`: 2 to kLongestMark bytes, in lower case
// (A to Z in the bytes match a to z in it).
void IndexRead(ReadIndex& index, const char* data, std::size_t length, std::string_view mark,
               unsigned long fill, IndexWidth widest = IndexWidth::kWidest);

// Whether bit `at` is set in `bits`.
inline bool HasBit(const std::vector<std::uint64_t>& bits, std::size_t at) {
  return (bits[at / 64] >> (at % 64)) & 1u;
}

// The first byte in [from, to) of the read that ends or breaks a line, or
// `to`; `to` at most the read's length.
inline std::size_t NextEnd(const ReadIndex& index, std::size_t from, std::size_t to) {
  if (from >= to) return to;
  std::size_t w = from / 64;
  std::uint64_t bits = index.ends[w] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (64 * ++w >= to) return to;
    bits = index.ends[w];
  }
  const std::size_t at = 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
  return at < to ? at : to;
}

}  // namespace feldkorb::channel_state

#endif  // FELDKORB_FRAME_READ_INDEX_H_
