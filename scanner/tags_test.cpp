#include "scanner/tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/channels.h"
#include "frame/test_support.h"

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
    bool pending = false;
    EXPECT_EQ(InRun([&] {
                OpenChannel(Mode::kOutput, kTagList, "feldkorb.out");
                OpenChannel(Mode::kOutput, kNameList, "feldkorb.nam");
                OpenChannel(Mode::kOutput, kCommented, "feldmark.htm");
                OpenChannel(Mode::kOutput, kPlain, "feldkorb.vgl");
                OpenChannel(Mode::kOutput, kMarked, "feldkorb.vgg");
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

}  // namespace
}  // namespace feldkorb
