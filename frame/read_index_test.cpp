#include "frame/read_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "frame/errors.h"
#include "frame/test_support.h"

namespace feldkorb::channel_state {
namespace {

namespace testing = feldkorb::testing;

bool IsLineEndOrBreak(char byte) {
  return byte == '\0' || byte == '\n' || byte == '\r' || byte == '\x1A';
}

// Whether `mark` stands at `at` in `bytes`, A to Z taken as a to z.
bool MarkAt(std::string_view bytes, std::size_t at, std::string_view mark) {
  if (at + mark.size() > bytes.size()) return false;
  for (std::size_t j = 0; j < mark.size(); ++j) {
    char byte = bytes[at + j];
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    if (byte != mark[j]) return false;
  }
  return true;
}

// Indexes `bytes` in a buffer whose bytes past them are `after` repeated, as
// an earlier, longer read leaves them, each way, and checks every bit
// against the bytes themselves.
void ExpectIndexOf(const std::string& bytes, std::string_view mark, const std::string& after) {
  std::vector<char> buffer(bytes.begin(), bytes.end());
  while (buffer.size() < bytes.size() + 2 * kIndexSlack) {
    buffer.insert(buffer.end(), after.begin(), after.end());
  }
  const std::size_t words = (bytes.size() + 63) / 64;
  std::vector<std::uint64_t> ends(words), marks(words);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (IsLineEndOrBreak(bytes[at])) ends[at / 64] |= std::uint64_t{1} << (at % 64);
    if (MarkAt(bytes, at, mark)) marks[at / 64] |= std::uint64_t{1} << (at % 64);
  }
  ReadIndex index;
  for (const IndexWidth width : {IndexWidth::kWidest, IndexWidth::kSixteen, IndexWidth::kPlain}) {
    IndexRead(index, buffer.data(), bytes.size(), mark, 7, width);
    EXPECT_EQ(index.fill, 7u);
    EXPECT_EQ(index.ends, ends) << static_cast<int>(width) << ", " << bytes.size() << " bytes";
    EXPECT_EQ(index.marks, marks) << static_cast<int>(width) << ", " << bytes.size() << " bytes";
  }
  // The next line end from every byte on, within every bound around it.
  for (std::size_t from = 0; from <= bytes.size(); ++from) {
    for (const std::size_t span : {0, 1, 63, 64, 65, 300}) {
      const std::size_t to = std::min(bytes.size(), from + span);
      std::size_t end = from;
      while (end < to && !IsLineEndOrBreak(bytes[end])) ++end;
      ASSERT_EQ(NextEnd(index, from, to), end) << "from " << from << " to " << to;
    }
  }
}

TEST(IndexRead, MarksEveryLineEndAndEveryMarkInEitherCase) {
  // Bytes that make line ends, marks in both cases, near misses (the bytes
  // one bit from a letter, @ and [ beside A and Z) and bytes above 7Fh.
  const std::string alphabet = std::string(" nNaAmMeE\r\n\x1A\t<>@[`{\xC3\xA4\xEE\xCE", 21) + '\0';
  std::mt19937 random(2412);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = round < 130 ? static_cast<std::size_t>(round) : random() % 4000;
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
      bytes += random() % 4 == 0 ? std::string(" name").substr(0, 1 + random() % 5)
                                 : std::string(1, alphabet[random() % alphabet.size()]);
    }
    bytes.resize(size);
    // What an earlier read left past the bytes: marks and line ends, which
    // must not count.
    ExpectIndexOf(bytes, " name", " NAME\r\n");
    ExpectIndexOf(bytes, "me", "me\r");
  }
}

TEST(IndexRead, AMarkCountsOnlyWhereItEndsInTheRead) {
  for (std::size_t size = 60; size <= 70; ++size) {
    // The mark's first bytes at the end of the read, its rest beyond it.
    for (std::size_t cut = 1; cut < 5; ++cut) {
      std::string bytes(size - cut, 'x');
      bytes += std::string(" name").substr(0, cut);
      ExpectIndexOf(bytes, " name", std::string(" name").substr(cut));
    }
    ExpectIndexOf(std::string(size - 5, 'x') + " Name", " name", "x");
  }
}

TEST(IndexRead, AMarkWithAnUpperCaseLetterOrOfOneByteIsRefused) {
  const char bytes[200] = {};
  ReadIndex index;
  for (const std::string_view mark :
       {std::string_view(" Name"), std::string_view(" "), std::string_view("0123456789abcdefg")}) {
    EXPECT_EQ(testing::StatusOf([&] { IndexRead(index, bytes, 10, mark, 1); }), kIllegalCall)
        << mark;
  }
}

}  // namespace
}  // namespace feldkorb::channel_state
