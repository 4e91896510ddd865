#include "frame/hints.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frame/errors.h"
#include "frame/standins.h"
#include "frame/test_support.h"

namespace feldkorb {
namespace {

// How each hint begins; the whole lines are checked by the end-to-end tests.
constexpr std::string_view kLineFeed = "Hinweis: Die Seite hat Zeilen, die nur mit LF enden";
constexpr std::string_view kOptions = "Hinweis: FELDKORB hat keine Optionen";
constexpr std::string_view kLong = "Hinweis: Der Kopierbefehl wäre 130 Zeichen lang";
constexpr std::string_view kInterpreter = "Hinweis: Der Befehlsinterpreter „/x/command“";
constexpr std::string_view kTwins = "Hinweis: Zu „page.html“ passen mehrere Dateien";
constexpr std::string_view kHeld = "Hinweis: Im Verzeichnis „/w“ arbeitet schon";
constexpr std::string_view kNotOpened = "Hinweis: Das Verzeichnis „/w“ lässt sich nicht lesen";
constexpr std::string_view kUnclaimed = "Hinweis: Das Dateisystem des Verzeichnisses „/w“";
constexpr std::string_view kGzip = "Hinweis: Die Seite ist keine Textseite, sondern mit gzip";
constexpr std::string_view kLongLine = "Hinweis: Zeile 3 der Seite ist 20.000 Bytes lang";
constexpr std::string_view kFullStore = "Hinweis: Der Textspeicher (60.170 Bytes für alle Texte)";
constexpr std::string_view kUntaken = "Hinweis: 2 Feldtags";

std::string Kind(const std::string& hint) {
  for (const std::string_view start :
       {kLineFeed, kOptions, kLong, kInterpreter, kHeld, kNotOpened, kUnclaimed, kGzip, kLongLine,
        kFullStore, kUntaken, kTwins}) {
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
      {"long", [] { NoteLongCommand(130, 124); }, {5}, kLong},
      {"interpreter", [] { NoteInterpreterNotStarted("/x/command", true); }, {5}, kInterpreter},
      {"twins",
       [] { NoteTakenAmongTwins("page.html", "PAGE.HTML"); },
       {0, 5, 7, 14, 52, 53, 61, 62, 130},
       kTwins},
      {"held",
       [] {
         ClaimHolder holder;
         holder.found = true;
         holder.pid = 4711;
         holder.feldkorb = true;
         NoteDirectoryHeld("/w", holder);
       },
       {70},
       kHeld},
      {"not opened", [] { NoteDirectoryNotOpened("/w", true); }, {70}, kNotOpened},
      // Said at every end that has nothing else to say.
      {"unclaimed",
       [] { NoteDirectoryUnclaimed("/w"); },
       {0, 5, 7, 14, 52, 53, 61, 62, 130},
       kUnclaimed},
      {"gzip", [] { NoteFirstBytes("\x1F\x8B\x08\0"); }, {0, 5, 14}, kGzip},
      {"text", [] { NoteFirstBytes("<html>\r\n"); }, {}, ""},
      {"long line", [] { NoteLineInHand(3, 20000); }, {14}, kLongLine},
      {"short line", [] { NoteLineInHand(3, 15000); }, {14}, kFullStore},
      {"untaken tags", [] { NoteUntakenTags(2); }, {0}, kUntaken},
      {"no untaken tags", [] { NoteUntakenTags(0); }, {}, ""},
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

// Every end with 14 names the line where the store ran full and what helps,
// also where the page's kind or its line ends are the hint.
TEST(Hints, EveryEndWithFourteenNamesTheLineAndWhatHelps) {
  const std::string full = " Der Textspeicher lief in Zeile 1.234 über, die 512 Bytes lang ist.";
  TakeHint(0);
  NoteLineInHand(1234, 512);
  const std::string tag = TakeHint(14);
  EXPECT_NE(tag.find("in Zeile 1.234 der Seite über, die 512 Bytes lang ist"), std::string::npos)
      << tag;
  EXPECT_NE(tag.find("examples/prepare_page.py SEITE.html NEU.html"), std::string::npos) << tag;
  NoteLineInHand(3, 20000);
  EXPECT_NE(TakeHint(14).find("examples/prepare_page.py"), std::string::npos);
  NoteLineFeedInLine();
  NoteLineInHand(1234, 512);
  const std::string lineFeed = TakeHint(14);
  EXPECT_EQ(Kind(lineFeed), kLineFeed);
  EXPECT_TRUE(lineFeed.ends_with(full + "\n")) << lineFeed;
  NoteFirstBytes("\x1F\x8B\x08\0");
  NoteLineInHand(1234, 512);
  EXPECT_TRUE(TakeHint(14).ends_with(full + "\n"));
  // Other ends say nothing of the line.
  NoteLineFeedInLine();
  NoteLineInHand(1234, 512);
  EXPECT_EQ(TakeHint(5).find("Textspeicher"), std::string::npos);
}

// The refused command and the failed start are told before the LF lines; the
// two causes of RunShell cannot meet in one run, but the refusal comes first.
TEST(Hints, TheShellsCausesGoBeforeLineEnds) {
  TakeHint(0);
  NoteLineFeedInLine();
  NoteLongCommand(130, 124);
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
  NoteLongCommand(130, 124);
  EXPECT_NE(TakeHint(5).find("erlaubt sind 124; bitte einen um 6 Zeichen kürzeren"),
            std::string::npos);
  // A control byte of the path never reaches a terminal.
  NoteInterpreterNotStarted("/a\033[2Jb\x7f/command", false);
  const std::string hint = TakeHint(5);
  EXPECT_NE(hint.find("„/a?[2Jb?/command“ lässt sich nicht starten"), std::string::npos) << hint;
  NoteInterpreterNotStarted("/c", true);
  EXPECT_NE(TakeHint(5).find("„/c“, den COMSPEC nennt,"), std::string::npos);
}

// What the program sees of a failed copy is looked up as the copy fails: a
// name that was a directory then is told as one even where a file has taken
// its place by the end of the run, and the other way round.
TEST(Hints, AFailedCopyIsToldAsTheCopyFoundIt) {
  const testing::WorkDir dir;
  NoteArguments(0, nullptr);
  TakeHint(kNormalEnd);
  ASSERT_EQ(mkdir("seiten", 0700), 0);
  NoteFailedCopy("SEITEN");
  ASSERT_EQ(rmdir("seiten"), 0);
  dir.Write("seiten", "<html>\r\n");
  EXPECT_EQ(TakeHint(kFileNotFound),
            "Hinweis: „seiten“ ist ein Verzeichnis, keine Seite; bitte den Namen einer Datei "
            "darin angeben, etwa „seiten/index.html“.\n");
  dir.Write("seite.html", "<html>\r\n");
  NoteFailedCopy("SEITE.HTML");
  ASSERT_EQ(unlink("seite.html"), 0);
  ASSERT_EQ(mkdir("seite.html", 0700), 0);
  EXPECT_EQ(TakeHint(kFileNotFound), "");
}

// The holder of a directory is told as far as the system shows it.
TEST(Hints, TheHolderIsToldAsFarAsItIsKnown) {
  const std::string rest =
      "; bitte warten, bis er endet, oder in einem anderen Verzeichnis arbeiten.\n";
  ClaimHolder run;
  run.found = true;
  run.pid = 4711;
  run.uid = 1000;
  run.user = "anna";
  run.program = "feldkorb";
  run.feldkorb = true;
  ClaimHolder other = run;
  other.program = "flock";
  other.feldkorb = false;
  ClaimHolder nameless = run;
  nameless.user.clear();
  nameless.program.clear();
  nameless.feldkorb = false;
  ClaimHolder hidden = nameless;
  hidden.uid = -1;
  ClaimHolder unknown;
  const std::vector<std::pair<ClaimHolder, std::string>> cases = {
      {run,
       "Hinweis: Im Verzeichnis „/w“ arbeitet schon ein anderer Lauf von FELDKORB (Prozess 4711, "
       "Benutzer anna)" +
           rest},
      {other,
       "Hinweis: Das Verzeichnis „/w“ hält kein Lauf von FELDKORB, sondern das Programm "
       "„flock“ (Prozess 4711, Benutzer anna) mit einer Sperre (flock); solange es sie hält, "
       "arbeitet FELDKORB dort nicht.\n"},
      {nameless,
       "Hinweis: Das Verzeichnis „/w“ hält ein anderer Prozess (Prozess 4711, Benutzer "
       "1000), wohl ein anderer Lauf von FELDKORB; welches Programm es ist, zeigt das "
       "System nicht" +
           rest},
      {hidden,
       "Hinweis: Das Verzeichnis „/w“ hält ein anderer Prozess (Prozess 4711), wohl ein "
       "anderer Lauf von FELDKORB; welches Programm es ist, zeigt das System nicht" +
           rest},
      {unknown,
       "Hinweis: Das Verzeichnis „/w“ hält ein anderer Prozess mit einer Sperre (flock), ein "
       "anderer Lauf von FELDKORB oder ein anderes Programm; welcher, zeigt das System nicht "
       "(etwa wenn er einem anderen Benutzer gehört)" +
           rest},
  };
  for (const auto& [holder, hint] : cases) {
    TakeHint(0);
    NoteDirectoryHeld("/w", holder);
    EXPECT_EQ(TakeHint(70), hint);
  }
  // A name from the system never reaches a terminal as a control.
  other.program = "a\033[2Jb";
  NoteDirectoryHeld("/w\x01", other);
  EXPECT_NE(TakeHint(70).find("„/w?“ hält kein Lauf von FELDKORB, sondern das Programm „a?[2Jb“"),
            std::string::npos);
}

// Every name from outside that enters a hint (of a file, a process, a user,
// the arguments) shows the C0 and C1 controls, DEL and broken UTF-8 as
// stand-ins, so that no hint reaches a terminal as a control; well-formed
// characters pass as they are.
TEST(Hints, NamesFromOutsideShowControlsAndBrokenUtf8AsStandIns) {
  struct Bytes {
    const char* what;
    std::string raw;
    std::string shown;
  };
  const std::vector<Bytes> bytes = {
      {"plain", "seite.html", "seite.html"},
      {"tab", "a\tb", "a?b"},
      {"line feed", "a\nb", "a?b"},
      {"ESC", "\x1b[2J", "?[2J"},
      {"DEL", "a\x7f", "a?"},
      {"raw CSI, an 8-bit terminal's",
       "\x9b"
       "2J",
       "?2J"},
      {"raw NEL", "\x85", "?"},
      {"CSI as UTF-8",
       "\xc2\x9b"
       "2J",
       "?2J"},
      {"U+009F", "\xc2\x9f", "?"},
      {"U+00A0, the first after C1", "\xc2\xa0", "\xc2\xa0"},
      {"umlaut", "gr\xc3\xbcn", "gr\xc3\xbcn"},
      {"euro", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"overlong slash", "\xc0\xaf", "??"},
      {"overlong CSI", "\xe0\x80\x9b", "???"},
      {"surrogate", "\xed\xa0\x80", "???"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "????"},
      {"cut short", "\xe2\x82z", "?z"},
      {"cut short at the end", "a\xf0\x9f\x98", "a?"},
      {"Latin-1", "gr\xfcn", "gr?n"},
  };
  for (const Bytes& b : bytes) {
    EXPECT_EQ(TerminalSafe(b.raw), b.shown) << b.what;
  }

  struct Piece {
    const char* what;
    std::function<void(const std::string&)> note;
    int status;
    std::string before, after;  // around the name in the hint
  };
  const auto held = [](const std::string& program, const std::string& user) {
    ClaimHolder holder;
    holder.found = true;
    holder.pid = 4711;
    holder.uid = 1000;
    holder.user = user;
    holder.program = program;
    NoteDirectoryHeld("/w", holder);
  };
  const std::vector<Piece> pieces = {
      {"program", [&](const std::string& name) { held(name, "anna"); }, 70, "Programm „",
       "“ (Prozess 4711"},
      {"user", [&](const std::string& name) { held("flock", name); }, 70, "Benutzer ",
       ") mit einer Sperre"},
      {"directory", [](const std::string& name) { NoteDirectoryNotOpened(name, true); }, 70,
       "Verzeichnis „", "“ lässt sich nicht lesen"},
      {"file", [](const std::string& name) { NoteFileFault(name, FileFault::kReadOnly); }, 75,
       "Hinweis: „", "“ ist schreibgeschützt"},
      {"interpreter", [](const std::string& name) { NoteInterpreterNotStarted(name, false); }, 5,
       "Befehlsinterpreter „", "“ lässt sich"},
      {"COMSPEC", [](const std::string& name) { NoteRelativeComspec(name); }, 5,
       "Befehlsinterpreter „", "“ ohne absoluten Pfad"},
      {"typed page", [](const std::string& name) { NoteTakenAmongTwins(name, "P.HTML"); }, 0,
       "Zu „", "“ passen"},
      {"page read", [](const std::string& name) { NoteTakenAmongTwins("p.html", name); }, 0,
       "gelesen wurde „", "“."},
      {"arguments",
       [](const std::string& name) {
         const char* const argv[] = {"feldkorb", name.c_str(), "b.html"};
         NoteArguments(3, argv);
         NoteFailedCopy(name);
       },
       53, "die Datei „", " b.html“"},
  };
  for (const Piece& piece : pieces) {
    for (const Bytes& b : bytes) {
      TakeHint(0);
      piece.note(b.raw);
      const std::string hint = TakeHint(piece.status);
      EXPECT_NE(hint.find(piece.before + b.shown + piece.after), std::string::npos)
          << piece.what << ", " << b.what << ": " << hint;
      // Nothing else in the line is a control either.
      ASSERT_FALSE(hint.empty()) << piece.what;
      const std::string line = hint.substr(0, hint.size() - 1);
      EXPECT_EQ(TerminalSafe(line), line) << piece.what << ", " << b.what;
    }
  }
  NoteArguments(0, nullptr);
}

}  // namespace
}  // namespace feldkorb
