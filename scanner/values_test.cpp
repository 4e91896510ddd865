/*
 * Checks how default values and the option list are read out of tag text. RestOf cuts each whole
 * tag down to the rest that begins at its name attribute, and the function under test reads that
 * rest. Results are kept in a Text outside the run's lambda, to be compared once it has ended.
 */
#include "scanner/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::InRun;

// The rest of a tag text from its name on, as the name steps cut it.
Text RestOf(const std::string& tagText) {
  Text rest;
  // A failure here does not stop the caller, which goes on with an empty rest if the cut never
  // finished.
  EXPECT_TRUE(testing::RunsThrough([&] { rest = Text(CutName(tagText).restText.View()); }))
      << tagText;
  return rest;
}

TEST(FreeValue, TakesValueOrTheTextAfterTheFirstBracket) {
  // Single quotes do not delimit, so 'a b' ends at its blank and keeps its first quote. An
  // option's value= counts for the select too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<input name=\"x\" value=\"abc\"", "abc"},
      {"<input name=\"x\" value=abc size=3", "abc"},
      {"<input name=\"x\" size=\"3\"", ""},
      {"<input name=\"x\" value='a b'", "'a"},
      {"<input name=\"x\" value=\"\"", ""},
      {"<input name=\"x\" VALUE=\"Gro\xdf\" size=3", "Gro\xdf"},
      {"<input name=\"x\" value=\"a b\" size=3", "a b"},
      {"<input name=\"x\" value=\"open", "open"},
      {"<textarea name=\"t\" rows=\"2\">Hallo", "Hallo"},
      {"<select name=\"s\"><option value=\"1\">a</option>", "1"},
      {"<select name=\"s\" size=\"1\"><option>a</option>", ""},
  };
  for (const auto& [tagText, value] : cases) {
    Text got;
    const Text rest = RestOf(tagText);
    EXPECT_EQ(InRun([&] { got = FreeValue(rest); }).status, -1);
    EXPECT_EQ(got.View(), value) << tagText;
  }
}

TEST(OptionList, NamesEveryOptionStartWithItsText) {
  // After a bare "<option" no ">" is found, so 0 + 1 makes the cut start at the rest's first
  // character: name="s"> becomes the option's text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<select name=\"s\"><option>a</option><option selected>b</option>",
       "Bitte nur eine der 2 Optionen: 'a', 'b'."},
      {"<select name=\"s\"><OPTION VALUE=\"1\">rot</OPTION><option> gr\xfcn </option>"
       "<option>blau</option>",
       "Bitte nur eine der 3 Optionen: 'rot', ' gr\xfcn ', 'blau'."},
      {"<select name=\"s\"><option></option><option>", "Bitte nur eine der 2 Optionen: '', ''."},
      {"<select name=\"s\"><option", "Bitte nur eine der 1 Optionen: 'name=\"s\">'."},
      {"<select name=\"s\">", ""},
  };
  for (const auto& [tagText, list] : cases) {
    Text got;
    const Text rest = RestOf(tagText);
    EXPECT_EQ(InRun([&] { got = OptionList(rest); }).status, -1);
    EXPECT_EQ(got.View(), list) << tagText;
  }
}

TEST(OptionList, CountsEveryOptionOfALongList) {
  std::string tagText = "<select name=\"s\">";
  for (int i = 0; i < 600; ++i) tagText += "<option>o</option>";
  Text got;
  const Text rest = RestOf(tagText);
  EXPECT_EQ(InRun([&] { got = OptionList(rest); }).status, -1);
  // 33 characters reach through the three-digit count to the blank before the first quoted text.
  EXPECT_EQ(got.View().substr(0, 33), "Bitte nur eine der 600 Optionen: ");
}

TEST(SelectedValue, IsTheTextAfterTheExactSelectedForm) {
  Text got;
  const Text rest = RestOf("<select name=\"s\"><option>a</option><OPTION SELECTED>b c</option>");
  // The search ignores the tag's upper case; its position plus the form's 17 characters is the
  // "b".
  EXPECT_TRUE(testing::RunsThrough(
      [&] { got = SelectedValue(rest, FindLower(rest, "<option selected>")); }));
  EXPECT_EQ(got.View(), "b c");
}

}  // namespace
}  // namespace feldkorb
