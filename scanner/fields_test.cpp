/*
 * Checks the name, label and value cuts against tables of inputs and expected texts, then the
 * store that AttributeValue needs at its peak. Results are kept in variables outside the lambdas,
 * so that they can be compared once the guarded call is over.
 */
#include "scanner/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::InRun;

TEST(CutName, FollowsTheNameStepsForEveryForm) {
  struct Case {
    std::string tagText;
    std::string restText;
    std::string fieldName;
  };
  // The name is cut at the first blank before a closing quote is looked for: name="a b" becomes
  // name="a, loses six characters and leaves a. A text too short for that gives an empty name, and
  // control bytes pass through unchanged.
  const std::vector<Case> cases = {
      {"<input name=\"vorname\" size=\"20\"", "name=\"vorname\" size=\"20\"", "vorname"},
      {"<INPUT NAME=\"Ort\" SIZE=5", "NAME=\"Ort\" SIZE=5", "Ort"},
      {"<input name=\"vorname\"", "name=\"vorname\"", "vorname"},
      {"<input name=\"a b\"", "name=\"a b\"", "a"},
      {"<input name=ort size=3", "name=ort size=3", "rt"},
      {"<input name='ort' size=3", "name='ort' size=3", "ort'"},
      {"<textarea name=\"t\" rows=\"2\">Hallo", "name=\"t\" rows=\"2\">Hallo", "t"},
      {"<select multiple name=\"m\">", "name=\"m\">", "m"},
      {"<input name", "name", ""},
      {"<input name=\"\x1b[2J\x9b\"", "name=\"\x1b[2J\x9b\"", "\x1b[2J\x9b"},
  };
  for (const auto& c : cases) {
    Field field;
    const auto ended = InRun([&] { field = CutName(c.tagText); });
    EXPECT_EQ(ended.status, -1);
    EXPECT_EQ(field.restText.View(), c.restText) << c.tagText;
    EXPECT_EQ(field.fieldName.View(), c.fieldName) << c.tagText;
  }
}

TEST(EchoName, WritesTheNameAndOneBlank) {
  EXPECT_EQ(InRun([] {
              EchoName("vorname");
              EchoName("");
            }).out,
            "vorname  ");
}

TEST(FieldLabel, IsTakenFromAltAndEndsWithAPeriod) {
  // The last case has no blank before alt, so no label is found, while an empty value still gets
  // its period.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"name=\"v\" alt=\"Ihr Vorname\"", "Ihr Vorname."},
      {"name=\"v\" alt=Land", "Land."},
      {"name=\"v\" ALT=\"Ende.\"", "Ende."},
      {"name=\"v\" alt=\"\"", "."},
      {"name=\"v\" alt=Ihr Vorname", "Ihr."},
      {"name=\"v\" alt=\"  Mitte  \" size=3", "Mitte."},
      {"name=\"v\" alt=\"offen", "offen."},
      {"name=\"v\" size=3", ""},
      {"name=\"v\"alt=\"x\"", ""},
  };
  for (const auto& [restText, label] : cases) {
    Text got;
    EXPECT_TRUE(testing::RunsThrough([&] { got = FieldLabel(restText); })) << restText;
    EXPECT_EQ(got.View(), label) << restText;
  }
}

// The value is cut where it lies, but the store must be charged as for the
// Texts of the steps: the value from p on, its first byte, the value behind
// the quote, then the value joined with the end mark beside the result.
TEST(AttributeValue, TakesTheRoomOfTheSteps) {
  const int v = 500;
  const std::string value(v, 'v');
  const auto r = StoreRoom;
  // Quoted, the value behind the opening quote is v + 3 bytes, as a quote, a blank and an x follow
  // the 500, and the join adds one. Unquoted, it is v + 2, and the second r(1) is the blank used
  // as end mark.
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      // restText, the value, the room the steps need at most
      {"value=\"" + value + "\" x", value, r(1) + r(v + 3) + r(v + 4) + r(v)},
      {"value=" + value + " x", value, r(1) + r(v + 2) + r(1) + r(v + 3) + r(v)},
  };
  for (const auto& [rest, expected, peak] : cases) {
    // The exact peak must suffice and two bytes less must end the run with status 14, which pins
    // the figure from both sides.
    for (const int free : {peak, peak - 2}) {
      Text got;
      const auto ended = InRun([&] {
        const Text restText(rest);
        const testing::StoreFiller filler(free);
        got = AttributeValue(restText, 7);
      });
      EXPECT_EQ(ended.status, free == peak ? -1 : 14) << rest.substr(0, 7) << free;
      if (free == peak) {
        EXPECT_EQ(got.View(), expected);
      }
    }
  }
}

}  // namespace
}  // namespace feldkorb
