#include "scanner/tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/channels.h"
#include "frame/test_run.h"
#include "frame/test_support.h"
#include "scanner/run.h"

namespace feldkorb {
namespace {

using testing::InRun;

TEST(TagTable, EveryStartPatternEndsWithTheCommonEnding) {
  EXPECT_EQ(InRun([] {
              const TagTable table = BuildTagTable();
              for (int kind = 1; kind <= kKindCount; ++kind) {
                EXPECT_TRUE(table[kind][kStartColumn].View().ends_with(kStartEnding)) << kind;
              }
            }).status,
            -1);
}

// A line without any start pattern is not kept as the buffer, yet it leaves
// the store as a line that is kept: charged for the buffer, whatever the
// buffer held before.
TEST(FindTags, ALineWithoutAFieldIsChargedAsTheBufferItReplaces) {
  const std::vector<std::string> lines = {
      "<p>Text ohne Feld</p>",  // no " name": not kept
      "<meta name=\"x\">",      // " name", but no start pattern: kept
      "",                       // empty
      "<INPUT type=hidden NAME=\"y\">",
      std::string(3000, 'x'),
      "<a name=\"anker\">Anker</a>",
  };
  EXPECT_EQ(InRun([&] {
              const TagTable table = BuildTagTable();
              ScanState state;
              const int before = StoreUsed();
              for (const std::string& line : lines) {
                FindTags(line, table, state);
                EXPECT_EQ(StoreUsed() - before, StoreRoom(static_cast<int>(line.size()))) << line;
                EXPECT_FALSE(state.pendingFlag);
                EXPECT_EQ(state.fieldCount, 0);
              }
              // A tag that begins is kept, and the buffer with it.
              FindTags("<select name=\"s\">", table, state);
              EXPECT_TRUE(state.pendingFlag);
              EXPECT_EQ(state.buffer.View(), "<select name=\"s\">");
              EXPECT_EQ(StoreUsed() - before, StoreRoom(17));
            }).status,
            -1);
}

// A continued tag is searched only where the lines joined last could
// complete it or begin a tag of an earlier kind: each case is a tag list
// that the search of the whole buffer gives, patterns split across lines
// included.
TEST(FindTags, AContinuedTagEndsWhereTheWholeBufferWouldEndIt) {
  struct Case {
    std::vector<std::string> lines;
    std::string tagList;  // FELDKORB.OUT
    bool pending;         // a tag is still open after the last line
  };
  const std::vector<Case> cases = {
      {{"<select name=\"s\">", "<option>a</option></sel", "ect>"},
       "<select name=\"s\"><option>a</option>\r\n",
       false},
      {{"<select name=\"s\">", "<option>a", "</SELECT>"},
       "<select name=\"s\"><option>a\r\n",
       false},
      // An input, an earlier kind, takes over from the pending select.
      {{"<select name=\"s\">", "<option>a", "<input name=\"i\">"}, "<input name=\"i\"\r\n", false},
      {{"<textarea name=\"t\">", "x<inp", "ut name=\"i\">"}, "<input name=\"i\"\r\n", false},
      // Its common ending itself runs over the join.
      {{"<select name=\"s\">", "<option>a <input nam", "e=\"i\">"}, "<input name=\"i\"\r\n", false},
      {{"<select multiple name=\"m\">", "<option>a", "<select name=\"s\">", "<option>b"}, "", true},
      {{"<select multiple name=\"m\">", "<option>a", "<select name=\"s\">", "</select>"},
       "<select name=\"s\">\r\n",
       false},
      // A later kind does not: the input's end comes first.
      {{"<input name=\"a\"", "<select name=\"s\">b"},
       "<input name=\"a\"<select name=\"s\"\r\n",
       false},
      {{"<textarea name=\"t\">", "<select name=\"s\">", "</textarea"}, "", true},
  };
  for (const Case& c : cases) {
    testing::WorkDir dir;
    dir.Write("FELDKORB.INP", "");
    bool pending = false;
    EXPECT_EQ(InRun([&] {
                OpenScanChannels();
                const TagTable table = BuildTagTable();
                ScanState state;
                for (const std::string& line : c.lines) FindTags(line, table, state);
                pending = state.pendingFlag;
                CloseAll();
              }).status,
              -1);
    EXPECT_EQ(dir.Read("FELDKORB.OUT"), c.tagList) << ::testing::PrintToString(c.lines);
    EXPECT_EQ(pending, c.pending) << ::testing::PrintToString(c.lines);
  }
}

// Field tags at which no start pattern stands are counted on the lines that
// hold the common ending; other lines are not looked at for them.
TEST(FindTags, CountsTheFieldTagsThatNoPatternTakes) {
  const std::vector<std::pair<std::string, long long>> cases = {
      {"<input type=\"text\" name=\"q\">", 1},
      {"<INPUT\tTYPE=x NAME=y>", 1},
      {"<select id=a name=b><textarea rows=2 name=c>", 2},
      {"<a name=1> <input type=submit>", 0},  // a tag without a name is no field
      {"<a name=1> <input type=t name=x>", 1},
      {"<input type=t name=x data name=y>", 1},  // one tag, counted once
      {"<input/ name=x>", 1},
      {"<inputs name=\"x\"><selection name=y><textareas name=z>", 0},
      {"<p name=\"x\"><meta name=\"y\">", 0},
      {"<input type=\"hidden\" value=\"v\">", 0},  // no " name": not searched
      {"<select multiple id=m name=x>", 1},
  };
  for (const auto& [line, count] : cases) {
    ScanState state;
    EXPECT_EQ(InRun([&] { FindTags(line, BuildTagTable(), state); }).status, -1) << line;
    EXPECT_EQ(state.untakenTags, count) << line;
    EXPECT_FALSE(state.pendingFlag) << line;
  }
}

// The common ending that runs over the join of a continued tag is a new place
// too, and the missed tag that it stands in is counted.
TEST(FindTags, CountsAMissedTagWhoseEndingRunsOverTheJoin) {
  ScanState state;
  EXPECT_EQ(InRun([&] {
              const TagTable table = BuildTagTable();
              for (const char* line : {"<select name=\"s\">", "<input type=x nam", "e=y>"}) {
                FindTags(line, table, state);
              }
            }).status,
            -1);
  EXPECT_EQ(state.untakenTags, 1);
  EXPECT_TRUE(state.pendingFlag);
}

// A scan of `bytes` as the run makes it, with or without joining the lines
// ahead of a pending tag at once, with `free` bytes left in the store (all
// of it where negative), with or without passing over plain lines: what it
// leaves.
struct Scanned {
  int status = 0;
  std::string tagList;
  int storeUsed = 0;
  long long untakenTags = 0;
  bool pending = false;
  bool operator==(const Scanned&) const = default;
};

Scanned Scan(const std::string& bytes, bool joinAhead, int free = -1, bool pass = false) {
  testing::WorkDir dir;
  dir.Write("FELDKORB.INP", bytes);
  Scanned scanned;
  scanned.status = InRun([&] {
                     OpenScanChannels();
                     std::optional<testing::StoreFiller> filler;
                     if (free >= 0) filler.emplace(free);
                     const TagTable table = BuildTagTable();
                     ScanState state;
                     TextView line;
                     do {
                       if (pass) PassPlainLines(kWorkingInput, state);
                       ReadTrimmedLine(kWorkingInput, line);
                       FindTags(line, table, state);
                       if (joinAhead) JoinLinesAhead(kWorkingInput, line, table, state);
                     } while (!AtEnd(kWorkingInput));
                     scanned.storeUsed = StoreUsed();
                     scanned.untakenTags = state.untakenTags;
                     scanned.pending = state.pendingFlag;
                     filler.reset();
                     CloseAll();
                   }).status;
  scanned.tagList = dir.Read("FELDKORB.OUT");
  return scanned;
}

// The lines of a pending tag joined at once leave what joining them one by
// one leaves: where an end pattern or the common ending stands in a line or
// runs over a join, where a line holds an LF, and at every room of the store,
// also after a line in hand that is long.
TEST(JoinLinesAhead, LeavesWhatJoiningLineByLineLeaves) {
  std::string options;
  for (int i = 0; i < 40; ++i)
    options += "<option value=\"" + std::to_string(i) + "\">Land</option>\r\n";
  const std::string tail = "<p>the tail, twenty bytes or more</p>\r\n";
  const std::vector<std::string> pages = {
      "<select name=\"s\">\r\n" + options + "</select>\r\n" + tail,
      "<select name=\"s\">\r\n" + options + "<option>a</option></sel\r\nect>\r\n" + options + tail,
      "<select name=\"s\">\r\n" + options + "<input type=x nam\r\ne=y>\r\n" + options + tail,
      "<select name=\"s\">\r\n" + options + "<option>a <input nam\r\ne=\"i\">\r\n" + tail,
      "<textarea name=\"t\">\r\nab\r\n  c  \r\n\r\nd</textarea> <input name=\"i\">\r\n" + tail,
      "<select name=\"s\">\r\n" + options + "a\nb\r\n" + options + "</select>\r\n" + tail,
      "<select name=\"s\" alt=\"" + std::string(3000, 'x') + "\">\r\n" + options + options +
          "</select>\r\n" + tail,
      // Short lines after a long one that is still in hand.
      "<select name=\"s\" alt=\"" + std::string(8000, 'x') + "\">\r\n" + options + "</select>\r\n" +
          tail,
      // The patterns run over the join with the line before.
      "<select name=\"s\"><input type=x nam\r\ne=y>\r\n" + options + tail,
      "<select name=\"s\"><option>a</sel\r\nect>\r\n" + options + tail,
  };
  for (const std::string& page : pages) {
    const Scanned byLine = Scan(page, false);
    EXPECT_EQ(Scan(page, true), byLine) << page.substr(0, 60);
    EXPECT_EQ(byLine.status, -1);
    for (int free = 0; free <= kStoreSize; free += 97) {
      EXPECT_EQ(Scan(page, true, free), Scan(page, false, free)) << free << " bytes free";
    }
  }
}

// Lines without the common ending passed over at once leave what reading
// them one by one leaves, at every room of the store: where reading one of
// them beside the line before and its unkept buffer could fail, none is
// passed over. The line in hand before them is empty, short or long.
TEST(PassPlainLines, LeavesWhatReadingLineByLineLeaves) {
  std::string plain;
  for (int i = 0; i < 6; ++i) plain += std::string(255, 'p') + "\r\n";
  const std::string field = "<input name=\"a\">\r\n<p>the tail, twenty bytes or more</p>\r\n";
  const std::vector<std::string> pages = {
      "\r\n" + plain + field,
      "x\r\n" + plain + field,
      std::string(200, 'q') + "\r\n" + plain + field,
      "<input name=\"b\">\r\n" + plain + "ab\r\ncd\r\n" + plain + field,
  };
  for (const std::string& page : pages) {
    const Scanned read = Scan(page, false);
    EXPECT_EQ(read.status, -1);
    EXPECT_EQ(Scan(page, false, -1, true), read) << page.substr(0, 20);
    for (int free = 0; free <= kStoreSize; free += free < 4000 ? 13 : 997) {
      EXPECT_EQ(Scan(page, false, free, true), Scan(page, false, free)) << free << " bytes free";
    }
  }
}

// A whole run of RunScan over `page`: its status, console and files.
struct WholeRun {
  int status = 0;
  std::string console;
  std::vector<std::string> files;
};

WholeRun ScanWhole(const std::string& page) {
  testing::WorkDir dir;
  dir.Write("FELDKORB.INP", page);
  WholeRun run;
  const testing::Ended ended = InRun([] { RunScan(); });
  run.status = ended.status;
  run.console = ended.out;
  for (const char* name : testing::kOutputFiles) run.files.push_back(dir.Read(name));
  return run;
}

// The input is read 64 KiB at a time into the same memory, so a line of a
// later read can lie at the very addresses of the stretch that the tag
// finder searched in an earlier one. Here the stretch is searched from the
// line at `stretchAt` of the first read, which has no " name" after it; the
// lines after it up to the field are none that the finder searches with the
// bytes ahead (a line of NUL bytes, read as an empty line, that runs on into
// read `reads`), and the field's line lies at `fieldAt` of that read, inside
// the old stretch. The page without the NUL bytes scans the same.
TEST(FirstEnding, AFieldWhereAnEarlierReadsStretchLayIsFound) {
  constexpr std::size_t kRead = 64 * 1024;
  const std::string ending = "<p>Ende</p>";
  const std::string field = "<input name=\"feld\">";
  struct Case {
    std::size_t stretchAt;
    std::size_t fieldAt;
    std::size_t reads;
  };
  const std::vector<Case> cases = {
      {1000, 1000, 2},                      // where the stretch begins
      {1000, 1000 + 512 - 19, 2},           // up to the stretch's end
      {kRead - 300, kRead - 300 + 40, 2},   // a stretch cut off by the end of the read
      {kRead - 700, kRead - 700 + 100, 3},  // two reads later
      {3000, 3000 + 200, 2},
  };
  for (const Case& c : cases) {
    std::string before;  // lines without a field up to the stretch
    while (c.stretchAt - before.size() > 103) before += std::string(100, 'x') + "\r\n";
    before += std::string(c.stretchAt - before.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(before.size(), c.stretchAt);
    std::string page = before + ending + "\r\n";
    const std::size_t fieldOffset = (c.reads - 1) * kRead + c.fieldAt;
    page += std::string(fieldOffset - 2 - page.size(), '\0') + "\r\n";
    ASSERT_EQ(page.size() % kRead, c.fieldAt);
    const std::string after = field + "\r\n<p>Schluss</p>\r\n";
    page += after;
    const WholeRun run = ScanWhole(page);
    const std::string where = std::to_string(c.stretchAt) + " " + std::to_string(c.fieldAt);
    EXPECT_EQ(run.status, 0) << where;
    EXPECT_EQ(run.files[0], "<input name=\"feld\"\r\n") << where;
    EXPECT_EQ(run.files[1], "feld\r\n") << where;
    EXPECT_EQ(run.console, "feld \r\nGefunden: 1 Muster\r\n") << where;
    const WholeRun compact = ScanWhole(before + ending + "\r\n\r\n" + after);
    EXPECT_EQ(run.status, compact.status) << where;
    EXPECT_EQ(run.console, compact.console) << where;
    EXPECT_EQ(run.files, compact.files) << where;
  }
}

// Lines without a field, `size` bytes in all with their line ends.
std::string PlainLines(std::size_t size) {
  std::string lines;
  while (size - lines.size() > 103) lines += std::string(100, 'x') + "\r\n";
  return lines + std::string(size - lines.size() - 2, 'x') + "\r\n";
}

// A stretch searched without finding the common ending tells that none
// begins in it before its last four bytes, where one could still begin and
// run on past it; a line that ends with the stretch holds none. Here the
// stretch is searched from the line at `stretchAt` (a NUL line after it
// makes it the last of its run, so that it is read, and is read itself
// without the bytes ahead); the lines after the NUL line are passed over
// but the last, which ends with the stretch in "<input" and four bytes more
// than the ending has; the line after it holds the one field.
TEST(FirstEnding, ALineThatEndsWithTheStretchHoldsNoEnding) {
  const std::string field = "<input name=\"echt\">\r\n";
  const WholeRun alone = ScanWhole(field);
  ASSERT_EQ(alone.files[0], "<input name=\"echt\"\r\n");
  ASSERT_EQ(alone.console, "echt \r\nGefunden: 1 Muster\r\n");
  for (const std::size_t stretchAt : {1000u, 20000u, 60000u}) {
    for (const std::size_t short_ : {0u, 1u, 2u}) {  // the line ends that much before
      const std::string start = "<p>Anfang</p>\r\n" + std::string("\0\r\n", 3);
      const std::string last = "<p>" + std::string(180, 'y') + "<input x=1>";
      const std::size_t end = stretchAt + 512 - short_;
      std::string page = PlainLines(stretchAt) + start;
      page += PlainLines(end - last.size() - page.size()) + last + "\r\n";
      ASSERT_EQ(page.size(), end + 2);
      page += field + "<p>Schluss</p>\r\n";
      const WholeRun run = ScanWhole(page);
      const std::string where = std::to_string(stretchAt) + " " + std::to_string(short_);
      EXPECT_EQ(run.status, 0) << where;
      EXPECT_EQ(run.console, alone.console) << where;
      EXPECT_EQ(run.files, alone.files) << where;
    }
  }
}

}  // namespace
}  // namespace feldkorb
