#include "frame/store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/test_support.h"
#include "frame/text.h"

namespace feldkorb {
namespace {

using testing::StatusOf;
using testing::StoreFiller;

struct JoinCase {
  std::vector<std::string> pieces;
  std::string pattern;
};

// A join that is not made finds what the made join finds, also where the
// pattern runs over the seams between its pieces.
TEST(Joined, FindsWhatTheMadeJoinFinds) {
  const std::vector<JoinCase> cases = {
      {{"name=\"a b", " "}, " "}, {{"abc", "\""}, "\""},
      {{"", "\""}, "\""},         {{"ab", "cd", "ef"}, "bcde"},
      {{"ab", "c", "de"}, "bcd"}, {{"xa", "bx"}, "ab"},
      {{"aB", "Cd"}, "bc"},       {{"abc", "def"}, "fg"},
      {{"a", "b"}, ""},           {{"", ""}, "a"},
      {{"Name", " "}, "e "},      {{"n", "am", "e"}, "name"},
  };
  for (const JoinCase& c : cases) {
    const int found = StatusOf([&c] {
      std::string joinedBytes;
      for (const std::string& piece : c.pieces) joinedBytes += piece;
      const Text joined(joinedBytes);
      int plain = 0, lower = 0;
      auto search = [&](const Joined& room) {
        plain = room.Find(c.pattern);
        lower = room.FindLower(c.pattern);
      };
      const Text a(c.pieces[0]), b(c.pieces[1]);
      if (c.pieces.size() == 2) {
        WhileJoined({a, b}, search);
      } else {
        const Text third(c.pieces[2]);
        WhileJoined({a, b, third}, search);
      }
      EXPECT_EQ(plain, FindText(joined, c.pattern)) << joinedBytes << " / " << c.pattern;
      EXPECT_EQ(lower, FindLower(joined, c.pattern)) << joinedBytes << " / " << c.pattern;
    });
    EXPECT_EQ(found, -1);
  }
}

// The room a step needs, found by giving it one byte less, then exactly that.
struct StepCase {
  const char* step;
  int needed;  // free bytes of the store at which the step just succeeds
  std::function<void()> run;
};

TEST(StoreCharges, ViewsAndJoinsNeedTheRoomOfTheTextsTheyStandFor) {
  const Text hundred(std::string(100, 'a'));
  const std::vector<StepCase> cases = {
      // The result beside its operand, as LeftText makes it.
      {"Left(t, 40)", StoreRoom(40), [&hundred] { const TextView v = Left(hundred, 40); }},
      {"Mid(t, 11)", StoreRoom(90), [&hundred] { const TextView v = Mid(hundred, 11); }},
      {"Mid(t, 101)", 0, [&hundred] { const TextView v = Mid(hundred, 101); }},
      // t = MidText(t, 11), made anew or cut in place: the new value beside
      // the old one.
      {"t = MidText(t, 11)", StoreRoom(100) + StoreRoom(90),
       [&hundred] {
         Text t(hundred);
         t = MidText(t, 11);
       }},
      {"MidTextInPlace(t, 11)", StoreRoom(100) + StoreRoom(90),
       [&hundred] {
         Text t(hundred);
         MidTextInPlace(t, 11);
         EXPECT_EQ(t.View(), std::string(90, 'a'));
       }},
      // view = Mid(view, 2): the new value beside the old one.
      {"v = Mid(v, 2)", StoreRoom(100) + StoreRoom(99),
       [&hundred] {
         TextView v(hundred);
         v = Mid(v, 2);
       }},
      // The literal's Text, then the joined copy.
      {"join(t, \" \")", StoreRoom(1) + StoreRoom(101),
       [&hundred] {
         WhileJoined({hundred, " "}, [](const Joined&) {});
       }},
      {"join(t, t)", StoreRoom(200),
       [&hundred] {
         WhileJoined({hundred, hundred}, [](const Joined&) {});
       }},
      // A literal is made into a Text of its own whatever its C++ type.
      {"join(t, view of a literal)", StoreRoom(1) + StoreRoom(101),
       [&hundred] {
         WhileJoined({hundred, std::string_view(" ")}, [](const Joined&) {});
       }},
      // Its lowered copy beside it while it is searched.
      {"join(t, \" \").FindLower", StoreRoom(1) + 2 * StoreRoom(101),
       [&hundred] {
         WhileJoined({hundred, " "}, [](const Joined& joined) { return joined.FindLower(" "); });
       }},
      {"join(t, \" \").Find", StoreRoom(1) + StoreRoom(101),
       [&hundred] {
         WhileJoined({hundred, " "}, [](const Joined& joined) { return joined.Find(" "); });
       }},
      // The join is held while its statement runs, and not after it: the cut
      // made in the statement beside it, the one after it without it.
      {"join held by its statement", StoreRoom(1) + StoreRoom(101) + StoreRoom(100),
       [&hundred] {
         const TextView cut = WhileJoined({hundred, ">"}, [&hundred](const Joined& joined) {
           return Mid(hundred, joined.Find(">") - 100);
         });
       }},
      {"join given back after its statement", StoreRoom(1) + StoreRoom(101),
       [&hundred] {
         const int at =
             WhileJoined({hundred, ">"}, [](const Joined& joined) { return joined.Find(">"); });
         const TextView cut = Mid(hundred, at - 100);
       }},
      // A join made as one Text: the same room as the Texts of the steps,
      // the joined Text kept after its statement.
      {"Text a + b + c + ...",
       3 * StoreRoom(1) + StoreRoom(101) + StoreRoom(102) + StoreRoom(202) + StoreRoom(203),
       [&hundred] { const Text joined = hundred + Text(" ") + Text("'") + hundred + Text("'"); }},
      {"JoinedText({a, b, c, ...})",
       3 * StoreRoom(1) + StoreRoom(101) + StoreRoom(102) + StoreRoom(202) + StoreRoom(203),
       [&hundred] {
         const Text joined = JoinedText({hundred, " ", "'", hundred, "'"});
         EXPECT_EQ(joined.View(), std::string(100, 'a') + " '" + std::string(100, 'a') + "'");
       }},
      {"t = JoinedText({t, \".\"})", StoreRoom(100) + StoreRoom(1) + StoreRoom(101),
       [&hundred] {
         Text t(hundred);
         t = JoinedText({t, "."});
         EXPECT_EQ(t.Length(), 101);
       }},
      // The bytes of a Text or view charged by its owner are no literal.
      {"join(Existing(t), \" \")", StoreRoom(1) + StoreRoom(101),
       [&hundred] {
         WhileJoined({JoinPiece::Existing(hundred.View()), " "}, [](const Joined&) {});
       }},
      // A short line read where it lies: three times its room, admitted only
      // where that fits.
      {"ShortLineReadFits(100)", 3 * StoreRoom(100),
       [] {
         if (!ShortLineReadFits(100)) FatalError(kStoreFull);
       }},
      {"RequireTextRoom(50)", StoreRoom(50), [&hundred] { RequireTextRoom(50); }},
  };
  for (const StepCase& c : cases) {
    const int before = StoreUsed();
    if (c.needed > 0) {
      EXPECT_EQ(StatusOf([&c] {
                  const StoreFiller filler(c.needed - 1);
                  c.run();
                }),
                14)
          << c.step;
    }
    EXPECT_EQ(StatusOf([&c] {
                const StoreFiller filler(c.needed);
                c.run();
              }),
              -1)
        << c.step;
    EXPECT_EQ(StoreUsed(), before) << c.step;
  }
}

TEST(StoreCharges, ViewStepsHaveTheErrorsOfTheTextSteps) {
  EXPECT_EQ(StatusOf([] { Left("abc", -1); }), 5);
  EXPECT_EQ(StatusOf([] { Mid("abc", 0); }), 5);
  EXPECT_EQ(StatusOf([] { Mid("abc", 1, -1); }), 5);
  EXPECT_EQ(StatusOf([] { Mid("abc", 40000); }), 6);
  EXPECT_EQ(StatusOf([] {
              const Text a(std::string(kMaxTextLength, 'a'));
              WhileJoined({a, "!"}, [](const Joined&) {});
            }),
            5);
  EXPECT_EQ(StatusOf([] {
              const Text a(std::string(kMaxTextLength, 'a'));
              JoinedText({a, "!"});
            }),
            5);
  EXPECT_EQ(StatusOf([] {
              EXPECT_EQ(Left("abc", 2).View(), "ab");
              EXPECT_EQ(Mid("abcd", 2, 2).View(), "bc");
              EXPECT_EQ(Mid("abcd", 3).View(), "cd");
            }),
            -1);
}

}  // namespace
}  // namespace feldkorb
