#include "frame/channels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/output.h"
#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::InRun;
using testing::RunsThrough;
using testing::StatusOf;
using testing::WorkDir;

// Every line of `bytes`, read as the scan reads its input.
std::vector<std::string> LinesOf(const std::string& bytes, int* status = nullptr) {
  WorkDir dir;
  dir.Write("IN.TXT", bytes);
  std::vector<std::string> lines;
  const int ended = StatusOf([&] {
    OpenChannel(Mode::kInput, 1, "in.txt");
    do {
      lines.emplace_back(ReadLine(1).View());
    } while (!AtEnd(1));
  });
  if (status) *status = ended;
  return lines;
}

TEST(ReadLine, HandlesEveryLineEndAsTheFileLayerDoes) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"abc\r\ndef", {"abc", "def"}},
      {"abc\rdef", {"abc", "def"}},
      {"abc\r\r\n", {"abc", ""}},
      {"a\nb\nc", {"a\nb\nc"}},
      {"a\n\r\nb\r\n", {"a\n\r\nb"}},
      {"a\n\r\rb", {"a\n\r", "b"}},
      {"ab\x1A"
       "cd\r\nef",
       {"ab"}},
      {std::string("a\0b\0\r\n", 6), {"ab"}},
      {std::string("\0\0", 2), {""}},
      {std::string("a\n\0\rb", 5), {"a\n", "b"}},
      {std::string("a\r\0\nb", 5), {"a", "\nb"}},
      {"\r\n", {""}},
      {"\x80\xff\x01", {"\x80\xff\x01"}},
      // Every other control byte, in the middle of long lines, stays.
      {"\t\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
       "\x18\x19\x1b\x1f\r\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tx\x1a\tz",
       {"\t\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
        "\x18\x19\x1b\x1f",
        "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tx"}},
      // A line that spans blocks, with a CR LF split between two of them.
      {std::string(511, 'x') + "\r\n" + std::string(700, 'y'),
       {std::string(511, 'x'), std::string(700, 'y')}},
  };
  for (const auto& c : cases) {
    int status = 0;
    EXPECT_EQ(LinesOf(c.input, &status), c.lines) << ::testing::PrintToString(c.input);
    EXPECT_EQ(status, -1);
  }
}

TEST(ReadLine, EndOfDataBeforeTheFirstByteIsErrorSixtyTwo) {
  for (const std::string input : {"", "\x1A",
                                  "\x1A"
                                  "abc"}) {
    int status = 0;
    LinesOf(input, &status);
    EXPECT_EQ(status, 62) << ::testing::PrintToString(input);
  }
  WorkDir dir;
  dir.Write("IN.TXT", "abc\r\n");
  EXPECT_EQ(StatusOf([] {
              OpenChannel(Mode::kInput, 1, "IN.TXT");
              ReadLine(1);
              EXPECT_TRUE(AtEnd(1));
              EXPECT_TRUE(AtEnd(1));
              ReadLine(1);
            }),
            62);
}

TEST(ReadLine, ALineTooLongForTheStoreIsErrorFourteen) {
  int status = 0;
  const int before = StoreUsed();
  const auto lines = LinesOf(std::string(20000, 'a') + "\r\n" + std::string(40000, 'b'), &status);
  EXPECT_EQ(status, 14);
  EXPECT_EQ(StoreUsed(), before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 20000u);
}

TEST(WriteLine, AnOutputFileHoldsExactlyWhatWasWritten) {
  WorkDir dir;
  dir.Write("OLD.TXT", std::string(2000, 'z'));
  dir.Write("GONE.TXT", std::string(700, 'g'));
  const std::string longLine(600, 'q');
  EXPECT_EQ(StatusOf([&] {
              OpenChannel(Mode::kOutput, 2, "old.txt");
              OpenChannel(Mode::kOutput, 3, "new.txt");
              OpenChannel(Mode::kOutput, 4, "none.txt");
              OpenChannel(Mode::kOutput, 5, "gone.txt");
              WriteLine(2, {longLine});
              WriteLine(2, {""});
              WriteLine(2, {"a\rb\nc", "d"});
              WriteText(2, {"open"});
              WriteLine(3, {std::string(510, 'x')});  // exactly one block with its CR LF
              CloseAll();
            }),
            -1);
  EXPECT_EQ(dir.Read("OLD.TXT"), longLine + "\r\n\r\na\rb\ncd\r\nopen");
  EXPECT_EQ(dir.Read("NEW.TXT"), std::string(510, 'x') + "\r\n");
  EXPECT_EQ(dir.Read("NONE.TXT"), "");
  EXPECT_EQ(dir.Read("GONE.TXT"), "");  // emptied though nothing was written
}

// An output is made anew as its channel opens: nothing of the old file is
// left to look like this run's results if the run is killed, a link under
// the name leads nowhere, and a second name of the old file keeps it.
TEST(WriteLine, AnOutputIsMadeAnewWhenItsChannelOpens) {
  WorkDir dir;
  dir.Write("OUT.TXT", "old content");
  dir.Write("TARGET.TXT", "kept");
  dir.Write("SHARED.TXT", "kept too");
  ASSERT_EQ(chmod("OUT.TXT", 0640), 0);
  ASSERT_EQ(symlink("TARGET.TXT", "LINK.TXT"), 0);
  ASSERT_EQ(link("SHARED.TXT", "SECOND.TXT"), 0);
  EXPECT_EQ(StatusOf([&] {
              OpenChannel(Mode::kOutput, 2, "OUT.TXT");
              OpenChannel(Mode::kOutput, 3, "LINK.TXT");
              OpenChannel(Mode::kOutput, 4, "SECOND.TXT");
              EXPECT_EQ(dir.Read("OUT.TXT"), "");
              WriteLine(2, {"new"});
              WriteLine(3, {"through"});
              CloseAll();
            }),
            -1);
  EXPECT_EQ(dir.Read("OUT.TXT"), "new\r\n");
  struct stat status;
  ASSERT_EQ(lstat("OUT.TXT", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  ASSERT_EQ(lstat("LINK.TXT", &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(dir.Read("LINK.TXT"), "through\r\n");
  EXPECT_EQ(dir.Read("TARGET.TXT"), "kept");
  EXPECT_EQ(dir.Read("SECOND.TXT"), "");
  EXPECT_EQ(dir.Read("SHARED.TXT"), "kept too");
}

// An output whose name is there only as a case twin is made anew under the
// twin's own spelling, with the bits the twin lends, whether its channel
// opens it or it is made ahead of the channel; a twin that may not be
// replaced is refused and left as it was.
TEST(WriteLine, AnOutputThatIsThereAsACaseTwinIsMadeAnewUnderItsSpelling) {
  WorkDir dir;
  dir.Write("out.txt", "old");
  dir.Write("Ahead.Txt", "old too");
  dir.Write("ro.txt", "kept");
  ASSERT_EQ(chmod("out.txt", 0640), 0);
  ASSERT_EQ(chmod("Ahead.Txt", 0600), 0);
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  EXPECT_EQ(StatusOf([&] {
              OpenChannel(Mode::kOutput, 2, "out.txt");
              EmptyOutputFile("ahead.txt");
              EXPECT_EQ(dir.Read("Ahead.Txt"), "");
              OpenChannel(Mode::kOutput, 3, "ahead.txt");
              WriteLine(2, {"new"});
              WriteLine(3, {"made ahead"});
              CloseAll();
            }),
            -1);
  EXPECT_EQ(StatusOf([] { OpenChannel(Mode::kOutput, 4, "RO.TXT"); }), 75);
  EXPECT_EQ(dir.Read("out.txt"), "new\r\n");
  EXPECT_EQ(dir.Read("Ahead.Txt"), "made ahead\r\n");
  EXPECT_EQ(dir.Read("ro.txt"), "kept");
  for (const char* upper : {"OUT.TXT", "AHEAD.TXT", "RO.TXT"}) {
    EXPECT_EQ(dir.Read(upper), "<missing>") << upper;
  }
  struct stat status;
  ASSERT_EQ(lstat("out.txt", &status), 0);
  EXPECT_EQ(status.st_mode & 0777 & ~0640u, 0u);
  ASSERT_EQ(lstat("Ahead.Txt", &status), 0);
  EXPECT_EQ(status.st_mode & 0777 & ~0600u, 0u);
}

// What no channel may use: the file is left as it was and the run ends with
// 75. The input is read only from a regular file of its own name.
TEST(Channels, WhatIsNoRegularFileOfItsOwnIsRefused) {
  WorkDir dir;
  dir.Write("READONLY.TXT", "old");
  ASSERT_EQ(chmod("READONLY.TXT", 0444), 0);
  ASSERT_EQ(mkdir("DIR.TXT", 0755), 0);
  ASSERT_EQ(mkfifo("FIFO.TXT", 0644), 0);
  dir.Write("REAL.TXT", "<input name=\"x\">\r\n");
  ASSERT_EQ(symlink("REAL.TXT", "LINKED.TXT"), 0);
  struct Case {
    Mode mode;
    const char* name;
  };
  for (const Case& c : {Case{Mode::kOutput, "READONLY.TXT"}, Case{Mode::kOutput, "DIR.TXT"},
                        Case{Mode::kOutput, "FIFO.TXT"}, Case{Mode::kOutput, "/dev/null"},
                        Case{Mode::kInput, "DIR.TXT"}, Case{Mode::kInput, "FIFO.TXT"},
                        Case{Mode::kInput, "LINKED.TXT"}, Case{Mode::kInput, "/dev/zero"}}) {
    EXPECT_EQ(StatusOf([&] { OpenChannel(c.mode, 2, c.name); }), 75) << c.name;
  }
  EXPECT_EQ(dir.Read("READONLY.TXT"), "old");
  struct stat status;
  ASSERT_EQ(lstat("FIFO.TXT", &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  ASSERT_EQ(lstat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST(WriteLine, AFatalErrorStillClosesEveryChannel) {
  WorkDir dir;
  EXPECT_EQ(StatusOf([] {
              OpenChannel(Mode::kOutput, 2, "A.TXT");
              OpenChannel(Mode::kOutput, 3, "B.TXT");
              WriteLine(2, {"kept"});
              WriteText(3, {"unended"});
              LeftText("x", -1);
            }),
            5);
  EXPECT_EQ(dir.Read("A.TXT"), "kept\r\n");
  EXPECT_EQ(dir.Read("B.TXT"), "unended");
}

TEST(Channels, MisusedNumbersAndModesEndTheRun) {
  WorkDir dir;
  dir.Write("IN.TXT", "x\r\n");
  const std::vector<std::pair<std::function<void()>, int>> cases = {
      {[] { ReadLine(7); }, 52},
      {[] { AtEnd(7); }, 52},
      {[] { WriteLine(7, {"x"}); }, 52},
      {[] { OpenChannel(Mode::kInput, 0, "IN.TXT"); }, 52},
      {[] { OpenChannel(Mode::kInput, 256, "IN.TXT"); }, 52},
      {[] {
         OpenChannel(Mode::kOutput, 2, "O.TXT");
         ReadLine(2);
       },
       62},
      {[] {
         OpenChannel(Mode::kOutput, 2, "O.TXT");
         AtEnd(2);
       },
       54},
      {[] {
         OpenChannel(Mode::kInput, 1, "IN.TXT");
         WriteLine(1, {"x"});
       },
       54},
      {[] {
         OpenChannel(Mode::kInput, 1, "IN.TXT");
         OpenChannel(Mode::kInput, 1, "IN.TXT");
       },
       55},
      {[] { OpenChannel(Mode::kInput, 1, "MISSING.TXT"); }, 53},
      {[] { OpenChannel(Mode::kInput, 1, "NODIR/IN.TXT"); }, 76},
      {[] { OpenChannel(Mode::kOutput, 2, "NODIR/O.TXT"); }, 76},
      {[] { OpenChannel(Mode::kInput, 1, "IN.TXT/X"); }, 76},
      {[] { OpenChannel(Mode::kOutput, 2, "SUB"); }, 75},
      {[] { OpenChannel(Mode::kInput, 1, "SUB"); }, 75},
      {[] { OpenChannel(Mode::kOutput, 2, "RO.TXT"); }, 75},
  };
  mkdir((dir.path() + "/SUB").c_str(), 0755);
  dir.Write("RO.TXT", "read-only");
  chmod((dir.path() + "/RO.TXT").c_str(), 0444);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(StatusOf(cases[i].first), cases[i].second) << "case " << i;
  }
  EXPECT_EQ(dir.Read("RO.TXT"), "read-only");
}

TEST(Channels, OpenChannelsTakeRoomFromTheStoreAndGiveItBack) {
  WorkDir dir;
  const int before = StoreUsed();
  EXPECT_TRUE(RunsThrough([&] {
    OpenChannel(Mode::kOutput, 2, "A.TXT");
    EXPECT_GT(StoreUsed(), before + kBlockSize);
    CloseChannel(2);
    EXPECT_EQ(StoreUsed(), before);
    CloseChannel(2);  // closing a free number does nothing
  }));
  // With the store nearly full there is no room for a channel.
  EXPECT_EQ(StatusOf([] {
              Text a(std::string(30000, 'a'));
              Text b(std::string(29800, 'b'));
              OpenChannel(Mode::kOutput, 2, "A.TXT");
            }),
            7);
}

// The lines of `bytes` as ReadTrimmedLine gives them, each trimmed line read
// into the one before it, as the scan holds them; with a `mark`, the lines
// without it are passed over before each read, as the scan passes them.
std::vector<std::string> TrimmedLinesOf(const std::string& bytes, std::string_view mark = {}) {
  WorkDir dir;
  dir.Write("IN.TXT", bytes);
  std::vector<std::string> lines;
  EXPECT_EQ(StatusOf([&] {
              OpenChannel(Mode::kInput, 1, "in.txt");
              TextView line;
              do {
                if (!mark.empty()) PassLinesWithout(1, mark);
                ReadTrimmedLine(1, line);
                lines.emplace_back(line.View());
              } while (!AtEnd(1));
            }),
            -1);
  return lines;
}

TEST(ReadTrimmedLine, GivesTheLinesOfReadLineTrimmed) {
  const std::vector<std::string> inputs = {
      "  abc  \r\n\r\n def\r\n",
      "a\n  \r\n  b\r\n",
      std::string("  a\0 \r\n \x1a x", 11),
      std::string(300, ' ') + "x" + std::string(300, ' ') + "\r\n" + std::string(600, 'y'),
      "  \t  \r\n\r",
  };
  for (const std::string& input : inputs) {
    std::vector<std::string> expected;
    for (const std::string& line : LinesOf(input)) expected.emplace_back(TrimBlanks(line));
    EXPECT_EQ(TrimmedLinesOf(input), expected) << input;
  }
}

// The input is read 64 KiB at a time, and a short line is handed out where
// it lies in the bytes read: a CR, a NUL, an LF or a 1Ah at the edge of a
// read ends or breaks the line there as anywhere else, whether the lines are
// read, read trimmed, or passed over. `edge` stands at `at`, after lines of
// 100 bytes and a short line "tail...", and a read's worth of lines follows,
// so that the next read fills the memory of the one before; the reads stop
// after more lines than the page has, so that a reader that never ends fails
// instead of filling memory.
TEST(ReadLine, TheEdgeOfAReadChangesNoLine) {
  constexpr std::size_t kRead = 64 * 1024;
  struct Case {
    std::size_t at;
    std::string edge;
    std::vector<std::string> last;  // the rest of the short line, the lines after it
    bool ends = false;              // the data end in the edge
  };
  const std::vector<Case> cases = {
      {kRead - 1, "\r\nnext\r\n", {"", "next"}},
      {kRead - 1, "\rnext\r\n", {"", "next"}},
      {kRead - 2, "\r\nnext\r\n", {"", "next"}},
      {kRead, "\r\nnext\r\n", {"", "next"}},
      {kRead - 1, "\r\r\n", {"", ""}},
      {kRead, "\x1Anext\r\n", {""}, true},
      {kRead - 1, "\x1Anext\r\n", {""}, true},
      {kRead + 1, "\x1Anext\r\n", {""}, true},
      {kRead - 1, std::string("\0\r\nnext\r\n", 9), {"", "next"}},
      {kRead - 1, "\n\r\rnext\r\n", {"\n\r", "next"}},
      {kRead - 2, "\n\r\nx\r\n", {"\n\r\nx"}},
  };
  for (const Case& c : cases) {
    std::string page;
    std::vector<std::string> expected;
    while (c.at - page.size() > 252) {
      // Appended in two steps: GCC 12 with LTO misreads a joined temporary
      // (-Wstringop-overread).
      const std::string line(100, 'x');
      page += line;
      page += "\r\n";
      expected.push_back(line);
    }
    const std::string tail = "tail" + std::string(c.at - page.size() - 4, 'y');
    page += tail + c.edge;
    expected.push_back(tail + c.last[0]);
    expected.insert(expected.end(), c.last.begin() + 1, c.last.end());
    for (std::size_t i = 0; i < kRead / 100; ++i) {
      const std::string line(98, 'z');
      page += line;
      page += "\r\n";
      if (!c.ends) expected.push_back(line);
    }
    auto read = [&](bool trimmed, bool passing) {
      WorkDir dir;
      dir.Write("IN.TXT", page);
      std::vector<std::string> lines;
      EXPECT_EQ(StatusOf([&] {
                  OpenChannel(Mode::kInput, 1, "in.txt");
                  TextView line;
                  do {
                    if (passing) PassLinesWithout(1, " name");
                    if (trimmed) {
                      ReadTrimmedLine(1, line);
                      lines.emplace_back(line.View());
                    } else {
                      lines.emplace_back(ReadLine(1).View());
                    }
                  } while (!AtEnd(1) && lines.size() <= expected.size());
                }),
                -1);
      return lines;
    };
    const std::string where = std::to_string(c.at) + " " + ::testing::PrintToString(c.edge);
    EXPECT_EQ(read(false, false), expected) << where;
    EXPECT_EQ(read(true, false), expected) << where;
    // Passing over lines leaves some of them out, the short line at the edge
    // not: the lines read are the lines of the page, in order.
    const std::vector<std::string> passed = read(true, true);
    auto next = expected.begin();
    for (const std::string& line : passed) {
      next = std::find(next, expected.end(), line);
      ASSERT_NE(next, expected.end()) << where << " " << ::testing::PrintToString(line);
      ++next;
    }
    EXPECT_NE(std::find(passed.begin(), passed.end(), tail + c.last[0]), passed.end()) << where;
    EXPECT_EQ(passed.back(), expected.back()) << where;
  }
}

// Of a run of short whole lines without the mark, only the last is read; a
// line with the mark in any case, with an LF or a NUL, a long one, and one
// that reaches into the last 16 bytes read are read as they come. The first
// line comes before any byte is read, so it is always read.
TEST(PassLinesWithout, LeavesTheLastOfARunAndEveryLineWithTheMark) {
  // Bytes enough after the lines of a case, so that they all can be passed.
  const std::string tail = "the tail, twenty bytes or more";
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a\r\nb\r\n c name \r\nd\re\r\n", {"b", "c name", "e", tail}},
      {"a\r\nb NAME\r\nc\r\nx Name=\r\nd\r\n", {"a", "b NAME", "c", "x Name=", "d", tail}},
      {"a\r\nxname\r\n nam\r\nb n\r\nc\r\n", {"c", tail}},
      {"a\r\nb\r\nc\nd\r\ne\r\n", {"b", "c\nd", "e", tail}},
      {std::string("a\r\nb\r\nc\0d\r\ne\r\n", 15), {"b", "cd", "e", tail}},
      {"a\r\n" + std::string(255, 'x') + "\r\nb\r\n", {"b", tail}},
      {"a\r\n" + std::string(256, 'x') + "\r\nb\r\n", {"a", std::string(256, 'x'), "b", tail}},
      {"  a  \r\n  \r\n\r\n  b  \r\n", {"b", tail}},
      // A CR LF across the end of 64 bytes of the index ends no run.
      {std::string(56, 'a') + "\r\nb\r\nb\r\nb\r\nc\r\n", {"c", tail}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = {"first"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(TrimmedLinesOf("first\r\n" + c.input + tail, " name"), expected) << c.input;
  }
  // Lines up to the end of the bytes read are passed; a CR that ends them
  // ends a line that is read on its own, as the byte after it is not read yet.
  EXPECT_EQ(TrimmedLinesOf("first\r\na\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n", " name"),
            (std::vector<std::string>{"first", "g"}));
  EXPECT_EQ(TrimmedLinesOf("first\r\na\r\nb\r\nc\r", " name"),
            (std::vector<std::string>{"first", "b", "c"}));
  EXPECT_EQ(TrimmedLinesOf("first\r\na\r\nb\r\nc\r\n name", " name"),
            (std::vector<std::string>{"first", "c", "name"}));
}

TEST(LinesWithout, GivesTheLinesUpToTheFirstThatEndsAtTheBoundOrPast) {
  WorkDir dir;
  dir.Write("IN.TXT", "first\r\naa\r\nbb\r\ncc\r\ndd\r\n name\r\nthe tail, twenty bytes or more");
  struct Case {
    std::size_t within;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {1, {"aa"}},
      {4, {"aa"}},
      {5, {"aa", "bb"}},
      {8, {"aa", "bb"}},
      {9, {"aa", "bb", "cc"}},
      {SIZE_MAX, {"aa", "bb", "cc", "dd"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(StatusOf([&] {
                OpenChannel(Mode::kInput, 1, "in.txt");
                TextView line;
                ReadTrimmedLine(1, line);
                for (const WholeLine& whole : LinesWithout(1, " name", c.within)) {
                  lines.emplace_back(whole.bytes);
                }
                CloseChannel(1);
              }),
              -1);
    EXPECT_EQ(lines, c.lines) << c.within;
  }
}

// Every place of `mark` in `line`, A to Z taken as a to z.
std::vector<std::size_t> PlacesOf(std::string_view line, std::string_view mark) {
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at + mark.size() <= line.size(); ++at) {
    bool match = true;
    for (std::size_t j = 0; match && j < mark.size(); ++j) {
      char byte = line[at + j];
      if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
      match = byte == mark[j];
    }
    if (match) places.push_back(at);
  }
  return places;
}

TEST(MarksInLine, GivesThePlacesOfTheReadThatTheLineLiesIn) {
  // Lines with the mark in both cases, at their ends, twice; one across the
  // end of the first read, one with a NUL and one with an LF (gathered).
  std::string page;
  for (int i = 0; page.size() < 70000; ++i) {
    page += i % 3 == 0 ? "<input Name=\"a\"> x NAME" : i % 3 == 1 ? "plain text" : " name name";
    if (i == 40) page += std::string("a\0 name", 8);
    if (i == 41) page += "b\n name";
    page += std::string(i % 7, 'y') + "\r\n";
  }
  WorkDir dir;
  // A page of one read, then one that holds no mark where it held them:
  // what the index of the first held must not count for the second.
  const std::string small = page.substr(0, page.find("\r\n", 30000) + 2);
  std::string other = small;
  for (char& byte : other) {
    if (byte == 'N' || byte == 'n') byte = 'x';
  }
  int inRead = 0, elsewhere = 0;
  for (const std::string* bytes :
       std::initializer_list<const std::string*>{&small, &other, &page}) {
    dir.Write("IN.TXT", *bytes);
    EXPECT_EQ(StatusOf([&] {
                OpenChannel(Mode::kInput, 1, "in.txt");
                TextView line;
                LineInRead where;
                do {
                  ReadTrimmedLine(1, line, &where);
                  std::vector<std::size_t> places;
                  if (MarksInLine(where, line.View(), " name", places)) {
                    ++inRead;
                    ASSERT_EQ(places, PlacesOf(line.View(), " name")) << line.View();
                  } else {
                    ++elsewhere;
                    EXPECT_TRUE(places.empty());
                  }
                } while (!AtEnd(1));
                CloseChannel(1);
              }),
              -1);
  }
  EXPECT_GT(inRead, 5000);
  EXPECT_EQ(elsewhere, 7);  // in each page the NUL and the LF; across the read
}

// The fewest free bytes of the store at which `read` ends without error 14:
// the status changes once as the room grows.
int RoomNeeded(const std::string& bytes, const std::function<void()>& read) {
  WorkDir dir;
  dir.Write("IN.TXT", bytes);
  int low = 0, high = kStoreSize;  // fails at low (or low is 0), succeeds at high
  auto succeeds = [&](int free) {
    return StatusOf([&] {
             OpenChannel(Mode::kInput, 1, "in.txt");
             const testing::StoreFiller filler(free);
             read();
           }) != 14;
  };
  if (succeeds(0)) return 0;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    (succeeds(middle) ? high : low) = middle;
  }
  return high;
}

// A line is gathered in pieces of 255 bytes, each joined onto the line so
// far, so the store holds a line of one piece twice while it is read: that
// much free room reads it, a byte less is error 14, wherever it lies in the
// bytes read, at the start of the data or after a line.
TEST(ReadLine, HoldsALineOfOnePieceTwiceWhileReadingIt) {
  for (const std::size_t length : {1u, 2u, 100u, 254u, 255u}) {
    const std::string line(length, 'x');
    for (const std::string& before : {std::string(), std::string("f\r\n")}) {
      for (const std::string& after : {std::string("\r\nnext\r\n"), std::string()}) {
        const int needed = RoomNeeded(before + line + after, [&] {
          if (!before.empty()) Text first = ReadLine(1);
          EXPECT_EQ(ReadLine(1).View(), line);
        });
        EXPECT_EQ(needed, 2 * StoreRoom(static_cast<int>(length)))
            << length << " bytes after " << ::testing::PrintToString(before);
      }
    }
  }
}

// The reader that keeps its line where it lies needs exactly the room of the
// steps on copies, for short lines (read where they lie) and long ones, with
// the line before still held while the next is read.
TEST(ReadTrimmedLine, NeedsTheRoomOfReadingAndTrimmingCopies) {
  for (const std::string& last :
       {std::string("  ") + std::string(100, 'x') + "  ", std::string(250, 'x'),
        std::string("  ") + std::string(254, 'x'),
        std::string(" ") + std::string(3000, 'x') + "   ", std::string(12000, 'x')}) {
    const std::string bytes = "  first line of forty bytes, blanks too \r\n" + last + "\r\n";
    // line = ReadLine(1), then line = TrimLeft(TrimRight(line)) on copies.
    const int steps = RoomNeeded(bytes, [] {
      Text line;
      for (int i = 0; i < 2; ++i) {
        line = ReadLine(1);
        const Text right = TrimRight(line);
        Text both = TrimLeft(right);
        line = std::move(both);
      }
    });
    const int view = RoomNeeded(bytes, [] {
      TextView line;
      ReadTrimmedLine(1, line);
      ReadTrimmedLine(1, line);
    });
    EXPECT_EQ(view, steps) << last.size() << " bytes";
    EXPECT_GT(steps, 0);
  }
}

TEST(Channels, NamesAreUpperCasedAndMatchedWithoutRegardToCase) {
  WorkDir dir;
  dir.Write("Mixed.Txt", "found\r\n");
  std::string line;
  EXPECT_EQ(StatusOf([&] {
              OpenChannel(Mode::kInput, 1, "mixed.txt");
              line = std::string(ReadLine(1).View());
              OpenChannel(Mode::kOutput, 2, "created.txt");
              WriteLine(2, {"x"});
            }),
            -1);
  EXPECT_EQ(line, "found");
  EXPECT_EQ(dir.Read("CREATED.TXT"), "x\r\n");
  EXPECT_EQ(dir.Read("created.txt"), "<missing>");
}

}  // namespace
}  // namespace feldkorb
