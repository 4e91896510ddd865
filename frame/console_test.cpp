/*
 * Checks the item rule on the stream byte for byte: a table pairs console writes with the exact
 * output due, and one loop plays each entry through InRun and compares. The column carries over
 * from one write to the next, so several cases first bring it to a chosen position.
 */
#include "frame/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/output.h"
#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::InRun;

// Standard output of the tests is a file: the console is the stream, 80 wide.
TEST(ConsoleStream, EndsALineBeforeAnItemThatDoesNotFit) {
  struct Case {
    const char* what;
    std::function<void()> writes;
    std::string expected;
  };
  const std::string ten = "abcdefghij";
  const std::vector<Case> cases = {
      {"names fill a line and the next one starts it whole",
       [&] {
         // Seven items of 11 bytes reach column 77; the eighth finds 3 columns left and moves down
         // whole.
         for (int i = 0; i < 8; ++i) WriteText(kConsole, {ten + " "});
         WriteLine(kConsole, {""});
       },
       [&] {
         std::string line;
         for (int i = 0; i < 7; ++i) line += ten + " ";
         return line + "\r\n" + ten + " \r\n";
       }()},
      {"an item that just fits stays",
       [] {
         WriteText(kConsole, {std::string(77, 'x')});
         WriteLine(kConsole, {"Gefunden:", " 5 "});
       },
       std::string(77, 'x') + "\r\nGefunden: 5 \r\n"},
      {"a number item of three at column 78 starts a new line",
       [] {
         WriteLine(kConsole, {std::string(78, 'x'), " 5 "});
       },
       std::string(78, 'x') + "\r\n 5 \r\n"},
      {"an item of 256 bytes or more starts a new line, unless at column 0",
       [] {
         // At column 0 even 300 bytes end no line. The column then stands at 300, so "b" does (1 >
         // 80 - 300).
         WriteLine(kConsole, {std::string(300, 'a'), "b", std::string(256, 'c')});
       },
       std::string(300, 'a') + "\r\nb\r\n" + std::string(256, 'c') + "\r\n"},
      {"a line grown past the width ends before even the empty item",
       [] {
         // Column 91 leaves -11, and 0 > -11 ends the line; WriteLine's own end gives the second.
         WriteText(kConsole, {std::string(90, 'n') + " "});
         WriteLine(kConsole, {""});
       },
       std::string(90, 'n') + " \r\n\r\n"},
      {"CR and LF inside a text become CR LF and start the column afresh",
       [] {
         WriteLine(kConsole, {"a\rb\nc", std::string(79, 'd')});
       },
       "a\r\nb\r\nc" + std::string(79, 'd') + "\r\n"},
      {"a tab counts to the next multiple of eight",
       [] {
         WriteLine(kConsole, {"\t", std::string(72, 't'), "u"});
       },
       std::string(1, '\t').append(72, 't').append("\r\nu\r\n")},
      {"a tab after other bytes counts to the next multiple of eight, not eight on",
       [] {
         // The tab takes column 3 to 8, which leaves exactly 72; at 11 the line would end before
         // them.
         WriteLine(kConsole, {"abc\t", std::string(72, 't'), "u"});
       },
       std::string("abc\t").append(72, 't').append("\r\nu\r\n")},
      {"an item's length is its bytes, whatever its tabs do to the column",
       [] {
         // Three bytes fit the 10 columns left, yet the column goes 72, 80, 81, so "y" no longer
         // fits.
         WriteLine(kConsole, {std::string(70, 'x'), "\t\t ", "y"});
       },
       std::string(70, 'x') + "\t\t \r\ny\r\n"},
      {"control and code-page bytes reach the stream unchanged",
       [] { WriteLine(kConsole, {"\x1b[31m\x9b\xc2\x85\x07"}); }, "\x1b[31m\x9b\xc2\x85\x07\r\n"},
  };
  for (const auto& c : cases) {
    const auto ended = InRun(c.writes);
    EXPECT_EQ(ended.status, -1) << c.what;
    EXPECT_EQ(ended.out, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace feldkorb
