#include "frame/page_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace feldkorb {
namespace {

// The page kinds by their first bytes; UTF-16 is told by its NUL bytes even
// where a few characters have none.
TEST(PageKind, APageIsKnownByItsFirstBytes) {
  using namespace std::string_literals;
  const std::string le = "<\0h\0t\0m\0l\0>\0\r\0\n\0<\0p\0>\0\xAC\x20<\0/\0p\0>\0\r\0\n\0"s;
  std::string be = "\0"s + le.substr(0, le.size() - 1);
  const std::vector<std::pair<std::string, PageKind>> cases = {
      {"", PageKind::kText},
      {"<html>\r\n<body>\t\f\r\n", PageKind::kText},
      {"\xFF\xFE<\0", PageKind::kUtf16Bom},
      {"\xFE\xFF\0<", PageKind::kUtf16Bom},
      {le, PageKind::kUtf16Le},
      {be, PageKind::kUtf16Be},
      {"<\0h\0", PageKind::kText},  // too short to tell
      {"\x1F\x8B\x08\0\0\0\0\0", PageKind::kGzip},
      {"PK\x03\x04\x14\0", PageKind::kZip},
      {"PK\x05\x06", PageKind::kZip},
      {"%PDF-1.7\n", PageKind::kPdf},
      {std::string(600, '\0'), PageKind::kBinary},
      {"\x7F"
       "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0>\0\x01\0\0\0"s,
       PageKind::kBinary},
      // Half or fewer control bytes is still text.
      {"ab\x01\x02", PageKind::kText},
  };
  for (const auto& [bytes, kind] : cases) {
    EXPECT_EQ(static_cast<int>(KindOfPage(bytes)), static_cast<int>(kind))
        << ::testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace feldkorb
