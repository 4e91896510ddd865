/*
 * Checks the Text and Number operations against expected values, error numbers and store charges.
 * Calls run inside StatusOf, which is expected to give -1 when its body runs through and the error
 * number otherwise. Results are copied into variables declared outside that body, because the
 * Texts themselves die within it. The folded searches are checked against simpler ones instead:
 * FindLower against FindText on a lowered copy, and FindLowerEach against one FindLower per
 * pattern. The store tests compare with the amount in use at their start, but their size limits
 * also count on almost nothing else being live.
 */
#include "frame/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::StatusOf;

// The call is kept as a function so that it runs inside StatusOf and not while the table is built,
// where its Text would stay charged. The expected value is a std::string because some results
// contain a NUL byte.
struct TextCase {
  const char* call;
  std::function<Text()> result;
  std::string expected;
};

// MidTextInPlace needs a Text it can change, so the literal becomes a local first; this lets the
// in-place cut sit in the same tables as the calls that return a Text.
Text InPlace(const char* t, int p) {
  Text text(t);
  MidTextInPlace(text, p);
  return text;
}

TEST(TextOperations, GiveTheResultsOfTheTable) {
  const std::vector<TextCase> cases = {
      {"LeftText(abc, 0)", [] { return LeftText("abc", 0); }, ""},
      {"LeftText(abc, 5)", [] { return LeftText("abc", 5); }, "abc"},
      {"RightText(abc, 1)", [] { return RightText("abc", 1); }, "c"},
      {"RightText(abc, 9)", [] { return RightText("abc", 9); }, "abc"},
      {"RightText(empty, 1)", [] { return RightText("", 1); }, ""},
      {"MidText(abc, 3)", [] { return MidText("abc", 3); }, "c"},
      {"MidText(abc, 4)", [] { return MidText("abc", 4); }, ""},
      {"MidText(abc, 9)", [] { return MidText("abc", 9); }, ""},
      {"MidText(abc, 2, 1)", [] { return MidText("abc", 2, 1); }, "b"},
      {"MidText(abc, 1, 2)", [] { return MidText("abc", 1, 2); }, "ab"},
      {"MidText(abc, 4, 1)", [] { return MidText("abc", 4, 1); }, ""},
      {"MidTextInPlace(abc, 2)", [] { return InPlace("abc", 2); }, "bc"},
      {"MidTextInPlace(abc, 3)", [] { return InPlace("abc", 3); }, "c"},
      {"MidTextInPlace(abc, 4)", [] { return InPlace("abc", 4); }, ""},
      {"MidTextInPlace(abc, 9)", [] { return InPlace("abc", 9); }, ""},
      {"LowerText(<INPUT Name)", [] { return LowerText("<INPUT Name"); }, "<input name"},
      {"LowerText(umlauts)", [] { return LowerText("\x8E\x99\x9A\xC4Z@["); },
       "\x8E\x99\x9A\xC4z@["},
      {"TrimLeft(TrimRight(3 blanks))", [] { return TrimLeft(TrimRight("   ")); }, ""},
      {"TrimLeft(tab)", [] { return TrimLeft("\t a "); }, "\t a "},
      {"TrimRight", [] { return TrimRight(" a\t  "); }, " a\t"},
      {"SpaceText(0)", [] { return SpaceText(0); }, ""},
      {"SpaceText(3)", [] { return SpaceText(3); }, "   "},
      {"CharText(34)", [] { return CharText(34); }, "\""},
      {"CharText(0)", [] { return CharText(0); }, std::string(1, '\0')},
      {"join", [] { return Text("ab") + Text(std::string_view("\0c", 2)); },
       std::string("ab\0c", 4)},
  };
  for (const auto& c : cases) {
    std::string got;
    // The status matters as much as the bytes: after an error got stays empty, which a case
    // expecting an empty text would accept.
    EXPECT_EQ(StatusOf([&] { got = std::string(c.result().View()); }), -1) << c.call;
    EXPECT_EQ(got, c.expected) << c.call;
  }
}

TEST(TextOperations, FindTextFollowsItsRules) {
  struct FindCase {
    int start;
    const char* s;
    const char* pat;
    int expected;
  };
  // An empty pattern is found at the start position itself while that lies within the text: start
  // 3 in "abc" gives 3, start 4 gives 0, and an empty text gives 0 even from 1. A start past the
  // end is no error.
  const std::vector<FindCase> cases = {
      {1, "abcabc", "bc", 2}, {3, "abcabc", "bc", 5}, {6, "abcabc", "bc", 0}, {1, "abc", "", 1},
      {3, "abc", "", 3},      {4, "abc", "", 0},      {1, "", "", 0},         {1, "", "a", 0},
      {1, "ab", "abc", 0},    {1, "ABC", "b", 0},     {9, "abc", "c", 0},     {1, "aab", "ab", 2},
  };
  for (const auto& c : cases) {
    int got = -2;
    EXPECT_EQ(StatusOf([&] { got = FindText(c.start, c.s, c.pat); }), -1);
    EXPECT_EQ(got, c.expected) << c.start << " '" << c.s << "' '" << c.pat << "'";
  }
}

TEST(TextOperations, FindLowerMatchesFindTextOnTheLoweredCopy) {
  std::vector<std::string> texts = {
      "<INPUT NAME=\"x\">", "<Select Multiple Name", "a<b<input name",  "",
      "NAME name Name",     "\xC4<input name\xE4",   "<inpu<input name"};
  // Long enough for sixteen starts at a time, with the bytes that differ
  // from a pattern byte in bit 20h alone: NUL for the blank, 1Ch for "<",
  // "{" for "[".
  texts.push_back(std::string(37, 'y') + std::string("\0NAME ", 6) + std::string(20, 'y') + "NAME");
  // Folding by setting bit 20h in every byte would turn 1Ch into "<" and report 21 for "<input
  // name"; the true place is 62, after 20 + 11 + 30 bytes.
  texts.push_back(std::string(20, 'y') + "\x1cinput name" + std::string(30, 'z') + "<INPUT NAME");
  // The "{" stands at 34 and the "[" at 37, so "[ab" must give 37; a match at 34 would mean that a
  // byte other than a letter was folded.
  texts.push_back(std::string(33, 'q') + "{AB[AB" + std::string(17, 'q') + "{ab");
  texts.push_back("<b>N n<i>");
  // The pattern is not folded, only the text: "N" can never stand in a lowered copy and must give
  // 0 even where the text has capitals. "\xE4" must not match "\xC4", as letters above ASCII keep
  // their case.
  const std::vector<std::string> patterns = {"<input name",           " name", "name", "<", "", "x",
                                             "<select multiple name", "\xE4",  "[ab",  ">", "N"};
  for (const auto& s : texts) {
    for (const auto& pat : patterns) {
      // Runs two positions past the last byte, so that starts beyond the end, and every start in
      // an empty text, are compared too.
      for (int start = 1; start <= static_cast<int>(s.size()) + 2; ++start) {
        int lowered = -2, folded = -2;
        EXPECT_EQ(StatusOf([&] {
                    lowered = FindText(start, LowerText(Text(s)), pat);
                    folded = FindLower(start, Text(s), pat);
                  }),
                  -1);
        EXPECT_EQ(folded, lowered) << s << " / " << pat << " from " << start;
      }
    }
  }
}

TEST(TextOperations, FindLowerEachFindsWhatFindLowerFindsForEachPattern) {
  // Each set gives the shared ending another shape. In the first it is " name"; in the second a
  // single place of "b" can complete all three patterns, as in "xab", where they stand at 2, 3 and
  // 1.
  const std::vector<std::vector<std::string_view>> patternSets = {
      {"<input name", "<textarea name", "<select name", "<select multiple name"},
      {"ab", "b", "xab"},  // one pattern is the shared ending itself
      {"<a", "<b"},        // no shared ending
      {"name"},
  };
  // Short texts over the bytes of the patterns, in both cases, so that
  // partial and overlapping matches are frequent.
  const std::string alphabet = "<inputNAMEselcmxab t";
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same texts on every run,
  // so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::string> texts = {"", "<select multiple name=\"m\"><SELECT NAME=\"s\">",
                                    "name <input name <textarea  name<input name"};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const std::size_t length = next() % 60;
    for (std::size_t j = 0; j < length; ++j) text += alphabet[next() % alphabet.size()];
    // Random bytes would hardly ever spell the longest pattern, so about a third of the texts get
    // it inserted. The + 1 permits insertion at the end and keeps the divisor above zero for an
    // empty text.
    if (next() % 3 == 0) text.insert(next() % (text.size() + 1), "<select multiple name");
    texts.push_back(text);
  }
  for (const auto& patterns : patternSets) {
    for (const auto& text : texts) {
      // The two fillers differ, so a result that neither search wrote cannot pass as equal.
      std::vector<int> each(patterns.size(), -1);
      std::vector<int> one(patterns.size(), -2);
      EXPECT_EQ(StatusOf([&] {
                  FindLowerEach(Text(text), patterns, each);
                  for (std::size_t j = 0; j < patterns.size(); ++j) {
                    one[j] = FindLower(Text(text), patterns[j]);
                  }
                }),
                -1);
      ASSERT_EQ(each, one) << "'" << text << "'";
    }
  }
}

TEST(TextOperations, OutOfRangeArgumentsEndTheRun) {
  // At full length, joining one more byte must give error 5. The joined copy would not fit the
  // store either, so this case also fixes that the length is checked before the room.
  const Text big(std::string(kMaxTextLength, 'x'));
  // The 16-bit check comes before the range check of the operation: LeftText with -1 is error 5,
  // but with -32769 it is error 6.
  const std::vector<std::pair<std::function<void()>, int>> cases = {
      {[] { LeftText("abc", -1); }, 5},
      {[] { RightText("abc", -1); }, 5},
      {[] { SpaceText(-1); }, 5},
      {[] { MidText("abc", 0); }, 5},
      {[] { MidText("abc", 1, -1); }, 5},
      {[] { FindText(0, "abc", "b"); }, 5},
      {[] { FindLower(0, "abc", "b"); }, 5},
      {[] { CharText(256); }, 5},
      {[] { CharText(-1); }, 5},
      {[&] { (void)(big + Text("y")); }, 5},
      {[] { MidText("abc", 32768); }, 6},
      {[] { InPlace("abc", 0); }, 5},
      {[] { InPlace("abc", 32768); }, 6},
      {[] { LeftText("abc", -32769); }, 6},
      {[] { RealToInt(32768); }, 6},
      {[] { RealToInt(-32769); }, 6},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(StatusOf(cases[i].first), cases[i].second) << "case " << i;
  }
}

TEST(TextStore, ChargesEveryLiveTextAndGivesRoomBack) {
  // The room is the length plus 2, rounded up to an even number, and nothing for an empty Text: 3
  // bytes take 5, hence 6.
  EXPECT_EQ(StoreRoom(0), 0);
  EXPECT_EQ(StoreRoom(1), 4);
  EXPECT_EQ(StoreRoom(2), 4);
  EXPECT_EQ(StoreRoom(3), 6);
  const int before = StoreUsed();
  {
    Text a("abc");
    Text b = a;
    EXPECT_EQ(StoreUsed(), before + 12);
    b = Text();
    EXPECT_EQ(StoreUsed(), before + 6);
    // A move hands the room over with the bytes, so the total stays at 6; charging both Texts
    // would give 12.
    Text c = std::move(a);
    EXPECT_EQ(StoreUsed(), before + 6);
    // Five bytes take 8, and the old 6 are given back once the joining is done.
    c += "de";
    EXPECT_EQ(StoreUsed(), before + 8);
  }
  EXPECT_EQ(StoreUsed(), before);
}

TEST(TextStore, AResultThatDoesNotFitIsErrorFourteen) {
  const int before = StoreUsed();
  // Two Texts of 30000 bytes take 60004 bytes; 166 are left.
  EXPECT_EQ(StatusOf([] {
              Text a(std::string(30000, 'a'));
              Text b(std::string(30000, 'b'));
              Text c(std::string(160, 'c'));  // 162 bytes: fits
              Text d("ddd");                  // 6 more: does not
            }),
            14);
  EXPECT_EQ(StoreUsed(), before);
  // Joining in place needs the joined copy beside the old text.
  EXPECT_EQ(StatusOf([] {
              Text a(std::string(30000, 'a'));
              // The old text takes 30002 and the joined one 30004, together 60006 of the 60170
              // bytes. With 30100 bytes below, 30102 and 30104 make 60206, which is too much.
              a += "b";
            }),
            -1);
  EXPECT_EQ(StatusOf([] {
              Text a(std::string(30100, 'a'));
              a += "b";
            }),
            14);
  // The lowered copy that a search stands for must fit as well.
  EXPECT_EQ(StatusOf([] {
              Text a(std::string(30100, 'a'));
              // Two times 30102 is 60204, 34 bytes over the store, although no copy is made.
              FindLower(a, "b");
            }),
            14);
  EXPECT_EQ(StatusOf([] {
              Text a(std::string(30000, 'a'));
              FindLower(a, "b");
            }),
            -1);
}

// Regression (found by fuzzing): a join whose copy did not fit kept the room
// of the literal made for it, as the failure left the constructor early.
TEST(TextStore, AJoinThatDoesNotFitGivesBackWhatItTook) {
  const int before = StoreUsed();
  EXPECT_EQ(StatusOf([] {
              Text a(std::string(30000, 'a'));
              WhileJoined({a, " "}, [](const Joined&) {});
            }),
            -1);
  EXPECT_EQ(StoreUsed(), before);
  EXPECT_EQ(StatusOf([] {
              Text a(std::string(30100, 'a'));
              // The blank takes 4 bytes before the joined copy is found not to fit, and those 4
              // must come back as well as the room of a.
              WhileJoined({a, " "}, [](const Joined&) {});
            }),
            14);
  EXPECT_EQ(StoreUsed(), before);
  EXPECT_EQ(StatusOf([] {
              Text a(std::string(kMaxTextLength, 'a'));
              // Already "=" and a make 32768 bytes, so the length error comes before any question
              // of room.
              WhileJoined({"=", a, "!"}, [](const Joined&) {});
            }),
            5);
  EXPECT_EQ(StoreUsed(), before);
}

TEST(NumberText, WritesSevenDigitsPlainOrInExponentForm) {
  // Small numbers stay plain while 7 decimal places hold them: .0001234 does, but .01234567 needs
  // 8 and becomes 1.234567E-02. Rounding comes before the choice of form, so 99999995 carries over
  // to 1E+08. Zero has no negative form.
  const std::vector<std::pair<Number, std::string>> cases = {
      {0, " 0"},
      {-0.0, " 0"},
      {7, " 7"},
      {-5, "-5"},
      {1234567, " 1234567"},
      {9999999, " 9999999"},
      {10000000, " 1E+07"},
      {12345678, " 1.234568E+07"},
      {1.5, " 1.5"},
      {0.25, " .25"},
      {-0.25, "-.25"},
      {0.0000001, " .0000001"},
      {0.00000001, " 1E-08"},
      {0.00000012, " 1.2E-07"},
      {0.0001234, " .0001234"},
      {0.00001234, " 1.234E-05"},
      {0.01234567, " 1.234567E-02"},
      {3.14159265, " 3.141593"},
      {99999995, " 1E+08"},
      {16777217, " 1.677722E+07"},
      {1e100, " 1E+100"},
  };
  for (const auto& [x, expected] : cases) {
    std::string got;
    EXPECT_EQ(StatusOf([&] { got = std::string(NumberText(x).View()); }), -1);
    EXPECT_EQ(got, expected) << x;
  }
  std::string item;
  EXPECT_TRUE(testing::RunsThrough([&] { item = std::string(NumberItem(5).View()); }));
  EXPECT_EQ(item, " 5 ");
}

TEST(Numbers, RoundHalvesToEvenAndStayExactPastTwoToTheTwentyFour) {
  // The halves 2.5 and 3.5 go to 2 and 4, the even neighbours; rounding halves upward would give 3
  // for the first.
  const std::vector<std::pair<Number, int>> cases = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {32767, 32767}, {-32768, -32768}, {0.4, 0}, {-0.6, -1}};
  for (const auto& [x, expected] : cases) {
    int got = 0;
    EXPECT_EQ(StatusOf([&] { got = RealToInt(x); }), -1);
    EXPECT_EQ(got, expected) << x;
  }
  EXPECT_EQ(IntToReal(-32768), -32768.0);
  // In single precision 16777216 + 1 would stay 16777216, and a count would stop growing there.
  Number count = 16777216;
  count = count + 1;
  EXPECT_EQ(count, 16777217.0);
}

}  // namespace
}  // namespace feldkorb
