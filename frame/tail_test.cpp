/*
 * Passes argument lists through SetArguments and compares what the two tail readers return, byte
 * for byte. Each SetArguments call replaces the line kept before it, so no case sees the arguments
 * of an earlier one. The readers run inside StatusOf, where -1 means that the run was not ended
 * early.
 */
#include "frame/tail.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/names.h"
#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::StatusOf;

TEST(CommandTail, IsRebuiltFromTheArgumentsAndUpperCased) {
  struct Case {
    // The first entry stands in the program name's place, which SetArguments skips.
    std::vector<const char*> arguments;
    std::string tail;
  };
  const std::string longName(200, 'a');
  const std::vector<Case> cases = {
      {{"feldkorb", "page.htm"}, "PAGE.HTM"},
      {{"feldkorb", "   my page.htm  "}, "MY PAGE.HTM  "},
      {{"feldkorb", "my", "page.htm"}, "MY PAGE.HTM"},
      {{"feldkorb", "\tab.htm"}, "\tAB.HTM"},
      {{"feldkorb"}, ""},
      {{"feldkorb", "   "}, ""},
      {{"feldkorb", "a\rb"}, "A"},
      {{"feldkorb", "\xe4\xf6\xfc\xdf-z"}, "\xe4\xf6\xfc\xdf-Z"},
      {{"feldkorb", longName.c_str()}, std::string(126, 'A')},
  };
  for (const auto& c : cases) {
    SetArguments(static_cast<int>(c.arguments.size()), c.arguments.data());
    std::string tail;
    // Copied into a std::string, because the Text that the view points into is gone after this
    // statement.
    EXPECT_EQ(StatusOf([&] { tail = std::string(CommandTail().View()); }), -1);
    EXPECT_EQ(tail, c.tail) << ::testing::PrintToString(c.arguments);
  }
}

// The typed tail has the same bytes, cut at the same places, in the case the
// user typed them.
TEST(TypedCommandTail, HasTheCutsOfTheTailButTheTypedCase) {
  // The cut falls among the capitals: the leading blank and 100 b leave room for 26 C in 127
  // bytes.
  const std::string longName = std::string(100, 'b') + std::string(100, 'C');
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"feldkorb", "Page.htm"}, "Page.htm"},
      {{"feldkorb", "   my Page.htm  "}, "my Page.htm  "},
      {{"feldkorb", "a\rb"}, "a"},
      {{"feldkorb", "\xe4-z"}, "\xe4-z"},
      {{"feldkorb", longName.c_str()}, std::string(100, 'b') + std::string(26, 'C')},
  };
  for (const auto& [arguments, typed] : cases) {
    SetArguments(static_cast<int>(arguments.size()), arguments.data());
    std::string tail, upper;
    EXPECT_EQ(StatusOf([&] {
                tail = TypedCommandTail();
                upper = std::string(CommandTail().View());
              }),
              -1);
    EXPECT_EQ(tail, typed) << ::testing::PrintToString(arguments);
    // Ties the two readers together: they may differ in case but not in where they cut.
    EXPECT_EQ(UpperName(tail), upper) << ::testing::PrintToString(arguments);
  }
}

}  // namespace
}  // namespace feldkorb
