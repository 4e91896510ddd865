#include "frame/hints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace feldkorb {
namespace {

// How each hint begins; the whole lines are checked by the end-to-end tests.
constexpr std::string_view kLineFeed = "Hinweis: Die Seite hat Zeilen, die nur mit LF enden";
constexpr std::string_view kOptions = "Hinweis: FELDKORB hat keine Optionen";
constexpr std::string_view kLong = "Hinweis: Der Kopierbefehl wäre 130 Zeichen lang";
constexpr std::string_view kInterpreter = "Hinweis: Der Befehlsinterpreter „/x/command“";
constexpr std::string_view kTwins = "Hinweis: Zu „page.html“ passen mehrere Dateien";

std::string Kind(const std::string& hint) {
  for (const std::string_view start : {kLineFeed, kOptions, kLong, kInterpreter, kTwins}) {
    if (hint.rfind(start, 0) == 0) return std::string(start);
  }
  return hint;
}

// A hint comes only for the end that its cause explains.
TEST(Hints, EachCauseFitsOnlyItsEnds) {
  struct Case {
    const char* what;
    std::function<void()> note;
    std::vector<int> statuses;  // the ends that get the hint
    std::string_view hint;
  };
  const std::vector<Case> cases = {
      {"LF", [] { NoteLineFeedInLine(); }, {0, 5, 14}, kLineFeed},
      {"dash", [] { NoteFailedCopy("--HELP"); }, {53}, kOptions},
      {"no dash", [] { NoteFailedCopy("FEHLT.HTML"); }, {}, ""},
      {"dash later", [] { NoteFailedCopy("A-B.HTML"); }, {}, ""},
      {"long", [] { NoteLongCommand(130); }, {5}, kLong},
      {"interpreter", [] { NoteInterpreterNotStarted("/x/command", true); }, {5}, kInterpreter},
      {"twins",
       [] { NoteTakenAmongTwins("page.html", "PAGE.HTML"); },
       {0, 5, 7, 14, 52, 53, 61, 62, 130},
       kTwins},
  };
  for (const Case& c : cases) {
    for (const int status : {0, 5, 7, 14, 52, 53, 61, 62, 130}) {
      TakeHint(0);
      c.note();
      const bool fits = std::find(c.statuses.begin(), c.statuses.end(), status) != c.statuses.end();
      const std::string hint = TakeHint(status);
      EXPECT_EQ(Kind(hint), fits ? std::string(c.hint) : "") << c.what << ", status " << status;
      if (fits) {
        EXPECT_EQ(hint.back(), '\n') << c.what;
      }
      EXPECT_EQ(TakeHint(status), "") << c.what << ": not forgotten";
    }
  }
}

// The refused command and the failed start are told before the LF lines; the
// two causes of RunShell cannot meet in one run, but the refusal comes first.
TEST(Hints, TheShellsCausesGoBeforeLineEnds) {
  TakeHint(0);
  NoteLineFeedInLine();
  NoteLongCommand(130);
  EXPECT_EQ(Kind(TakeHint(5)), kLong);
  NoteLineFeedInLine();
  NoteInterpreterNotStarted("/x/command", false);
  EXPECT_EQ(Kind(TakeHint(5)), kInterpreter);
}

// Which page was read is told at any end, but a hint of the end's own cause
// comes first.
TEST(Hints, ThePageTakenAmongTwinsIsToldWhereNoOtherHintFits) {
  TakeHint(0);
  NoteTakenAmongTwins("sub/page.html", "SUB/Page.html");
  EXPECT_EQ(TakeHint(0),
            "Hinweis: Zu „sub/page.html“ passen mehrere Dateien, die sich nur in Groß- und "
            "Kleinschreibung unterscheiden, keine genau so geschrieben; gelesen wurde "
            "„SUB/Page.html“.\n");
  NoteTakenAmongTwins("page.html", "PAGE.HTML");
  NoteLineFeedInLine();
  EXPECT_EQ(Kind(TakeHint(0)), kLineFeed);
  // An entry's name may hold any byte; none reaches a terminal as a control.
  NoteTakenAmongTwins("page.html", "PAGE\033[2J.HTML");
  EXPECT_NE(TakeHint(0).find("„PAGE?[2J.HTML“."), std::string::npos);
}

TEST(Hints, TheExcessAndThePathAreTold) {
  TakeHint(0);
  NoteLongCommand(130);
  EXPECT_NE(TakeHint(5).find("erlaubt sind 124; bitte einen um 6 Zeichen kürzeren"),
            std::string::npos);
  // A control byte of the path never reaches a terminal.
  NoteInterpreterNotStarted("/a\033[2Jb\x7f/command", false);
  const std::string hint = TakeHint(5);
  EXPECT_NE(hint.find("„/a?[2Jb?/command“ lässt sich nicht starten"), std::string::npos) << hint;
  NoteInterpreterNotStarted("/c", true);
  EXPECT_NE(TakeHint(5).find("„/c“, den COMSPEC nennt,"), std::string::npos);
}

}  // namespace
}  // namespace feldkorb
