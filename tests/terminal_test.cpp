// The program at a terminal: the screen it leaves (also after a pause or a
// resize), the terminal sequences it sends, the key prompt, and what becomes
// of control bytes and UTF-8 from the page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/pty_helper.h"
#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

using std::chrono_literals::operator""ms;

constexpr std::string_view kHide = "\033[?25l";
constexpr std::string_view kShow = "\033[?25h";
constexpr std::string_view kWholeScreen = "\033[r";
constexpr std::string_view kPrompt = "Beliebige Taste zum Fortsetzen drücken";

std::string Region(int rows) { return "\033[1;" + std::to_string(rows - 1) + "r"; }

// `text` without the sequences the program itself sends to set up and put
// back the terminal, so that what remains is the text it shows.
std::string WithoutOwnSequences(std::string text, int rows) {
  const std::string own[] = {std::string(kHide),
                             std::string(kShow),
                             Region(rows),
                             std::string(kWholeScreen),
                             "\0337",
                             "\0338",
                             "\033[H",
                             "\033[2J"};
  for (const std::string& sequence : own) {
    for (std::size_t at = text.find(sequence); at != std::string::npos;
         at = text.find(sequence, at)) {
      text.erase(at, sequence.size());
    }
  }
  return text;
}

// Which of `sequences` stands last in `text` before `end`; -1 for none.
int LastOf(std::string_view text, std::size_t end, const std::vector<std::string_view>& sequences) {
  int last = -1;
  std::size_t lastAt = 0;
  for (int i = 0; i < static_cast<int>(sequences.size()); ++i) {
    const std::size_t at = text.substr(0, end).rfind(sequences[i]);
    if (at != std::string_view::npos && (last < 0 || at > lastAt)) {
      last = i;
      lastAt = at;
    }
  }
  return last;
}

// The first byte that would act on a terminal as a control it was not meant
// for: below 20h other than CR and LF, DEL, or a byte of 80h and above that
// does not belong to a well-formed UTF-8 character from U+00A0 on (so raw C1
// bytes and their UTF-8 forms C2 80 to C2 9F count, and so do overlong forms,
// surrogates and code points above U+10FFFF). npos when there is none.
std::size_t FirstRawControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' || byte == '\n' || (byte >= 0x20 && byte < 0x7F)) continue;
    if (byte < 0xC2 || byte > 0xF4) return i;
    const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (i + length > text.size()) return i;
    unsigned codePoint = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const unsigned smallest[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (codePoint < smallest[length]) return i;
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return i;
    i += length - 1;
  }
  return std::string_view::npos;
}

std::string InputTag(const std::string& name) { return "<input name=\"" + name + "\">\r\n"; }

class TerminalSizeTest : public ::testing::TestWithParam<TerminalSize> {};

// The text window leaves the bottom row out, and the cursor is hidden from
// before the banner until after the summary; at the end both are put back.
TEST_P(TerminalSizeTest, SetsScrollRegionAndHidesCursorForTheRun) {
  const TerminalSize size = GetParam();
  ScratchDir dir;
  dir.Write("page.html", InputTag("vorname") + InputTag("nachname"));
  PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"}, size);
  ASSERT_EQ(run.Finish(), 0) << run.output();
  const std::string& out = run.output();
  const std::string region = Region(size.rows);

  const std::size_t banner = out.find("FELDKORB - extrahiert");
  const std::size_t names = out.find("vorname nachname ");
  const std::size_t summary = out.find("Gefunden: 2 Muster\r\n");
  ASSERT_NE(banner, std::string::npos);
  ASSERT_NE(names, std::string::npos);
  ASSERT_NE(summary, std::string::npos);
  for (const std::size_t shown : {banner, names, summary + 20}) {
    EXPECT_EQ(LastOf(out, shown, {kHide, kShow}), 0) << "cursor visible at byte " << shown;
    EXPECT_EQ(LastOf(out, shown, {region, kWholeScreen}), 0) << "no text window at " << shown;
  }
  EXPECT_EQ(LastOf(out, out.size(), {kHide, kShow}), 1) << "cursor left hidden";
  EXPECT_EQ(LastOf(out, out.size(), {region, kWholeScreen}), 1) << "scrolling region left set";
  EXPECT_EQ(WithoutOwnSequences(out.substr(summary), size.rows), "Gefunden: 2 Muster\r\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSizeTest,
                         ::testing::Values(TerminalSize{40, 12}, TerminalSize{80, 25}),
                         [](const auto& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows);
                         });

// The screen as tmux shows it: each name with its blank is an item that
// starts the next row whole when it does not fit the rest of the row; an
// item that fills a row exactly does not leave an empty row behind it; a name
// longer than a row is wrapped by the terminal. The bottom row is never
// written, even when the text window has scrolled.
TEST(TerminalTest, NamesWrapByTheItemRuleAndTheBottomRowStaysFree) {
  const TerminalSize size{40, 12};
  const std::string a(8, 'a'), b(12, 'b'), c(26, 'c'), e(45, 'e'), g(31, 'g');
  const std::vector<std::string> fieldNames = {a + "1", a + "2", a + "3", b, c,
                                               "d",     e,       "f",     g, "h"};
  ScratchDir dir;
  std::string page;
  for (const auto& name : fieldNames) page += InputTag(name);
  dir.Write("page.html", page);

  TmuxScreen screen(FELDKORB_BINARY, dir.path(), {"page.html"}, size);
  if (!screen.started()) GTEST_SKIP() << "tmux cannot be started here";
  ASSERT_EQ(screen.Wait(), 0);

  // Every row the run wrote, top to bottom, as if the window had not scrolled.
  const std::vector<std::string> written = {
      "FELDKORB - extrahiert Formular Vorgaben",   // the banner's lines are
      "aus einer HTML Datei.",                     // longer than a row and
      "Geschrieben vom FELDKORB-Team, Version 1",  // wrap on the terminal
      ".22 vom 22.12.2026",
      "Siehe auch https://feldkorb.example.org/",  // exactly 40
      a + "1 " + a + "2 " + a + "3",               // 30: the b-name's 13 do not fit
      b + " " + c,                                 // 13 + 27 fill the row
      "d",                                         // a full row ends before it
      std::string(40, 'e'),                        // 46 do not fit after "d "
      "eeeee f " + g,                              // 8 + 32 fill the row
      "h",
      "Gefunden: 10 Muster",
      "",  // the cursor's row after the summary
  };
  // Rows 1 to 11 are the text window and hold its last 11 rows; row 12 is free.
  std::vector<std::string> expected(written.end() - (size.rows - 1), written.end());
  expected.push_back("");
  EXPECT_EQ(screen.Rows(), expected);
}

// On a screen wider than 256 columns the width leaves room for a long name,
// but an item of 256 bytes or more still starts a line of its own, unless
// it stands at the start of one; an item of 255 bytes stays where it is.
TEST(TerminalTest, AnItemOf256BytesStartsALineOnAWideScreen) {
  const TerminalSize size{300, 12};
  for (const std::size_t length : {254u, 255u, 256u}) {  // the item adds a blank
    const std::string name(length, 'n');
    ScratchDir dir;
    dir.Write("page.html", InputTag("a") + InputTag(name) + InputTag(name));
    PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"}, size);
    ASSERT_EQ(run.Finish(), 0) << run.output();
    const std::string& out = run.output();
    const std::size_t names = out.rfind("a ", out.find(name));
    ASSERT_NE(names, std::string::npos) << out;
    const std::string item = name + " ";
    const std::string expected = item.size() >= 256 ? "a \r\n" + item + "\r\n" + item + "\r\n"
                                                    : "a " + item + "\r\n" + item + "\r\n";
    EXPECT_EQ(WithoutOwnSequences(out.substr(names), size.rows),
              expected + "Gefunden: 3 Muster\r\n")
        << length;
  }
}

// The names of a run over ManyFields as rows of the screen show them: the
// field numbers of each row, nothing else on it.
std::vector<std::vector<int>> NameRows(const std::vector<std::string>& rows) {
  std::vector<std::vector<int>> numbers;
  for (const std::string& row : rows) {
    std::vector<int> names;
    std::size_t at = 0;
    while (at + 11 <= row.size() &&
           (row.compare(at, 4, "feld") == 0 || row.compare(at, 4, "wahl") == 0) &&
           row.find_first_not_of("0123456789", at + 4) >= at + 11) {
      names.push_back(std::stoi(row.substr(at + 4, 7)));
      at += 11;
      if (at < row.size() && row[at] == ' ') ++at;
    }
    if (at != row.size() || names.empty()) names.clear();
    numbers.push_back(names);
  }
  return numbers;
}

long FileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// Enough for the screen to scroll for a while after the run is disturbed.
constexpr int kScreenFields = 100000;

// The screen at the end of a long run that scrolled well past the
// disturbance: every row but the bottom three holds whole names, in order,
// as many as fit the width (the last row may hold fewer); then the summary,
// the shell's prompt on a line of its own, and the bottom row empty.
void ExpectScrolledToTheEnd(const std::vector<std::string>& rows, TerminalSize size) {
  ASSERT_EQ(static_cast<int>(rows.size()), size.rows);
  EXPECT_EQ(rows[size.rows - 1], "") << "the bottom row was written";
  EXPECT_EQ(rows[size.rows - 2], "$") << "the prompt is not on a line of its own";
  EXPECT_EQ(rows[size.rows - 3], "Gefunden: " + std::to_string(kScreenFields) + " Muster");
  const std::vector<std::string> nameRows(rows.begin(), rows.end() - 3);
  const std::vector<std::vector<int>> numbers = NameRows(nameRows);
  const std::size_t perRow = static_cast<std::size_t>(size.columns / 12);  // "feld0000001 "
  int next = -1;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    ASSERT_FALSE(numbers[i].empty()) << "row " << i + 1 << " is no row of names: " << nameRows[i];
    if (i + 1 < numbers.size()) {
      EXPECT_EQ(numbers[i].size(), perRow) << "row " << i + 1;
    }
    EXPECT_LE(numbers[i].size(), perRow) << "row " << i + 1;
    for (const int number : numbers[i]) {
      if (next >= 0) {
        EXPECT_EQ(number, next) << "row " << i + 1 << ": a name lost or overwritten";
      }
      next = number + 1;
    }
  }
  EXPECT_EQ(next, kScreenFields) << "the last name is not above the summary";
}

// A pause (Ctrl+Z), the shell's report of it and the echo of `fg` at the
// terminal, then the run goes on: later lines scroll inside the text window,
// and the summary and the prompt each stand on a line of their own. Caught
// when the run went on below the text window, on the bottom row, and the
// prompt overwrote the summary ("$ funden: ...").
TEST(TerminalTest, AfterAPauseLinesScrollInTheTextWindow) {
  const TerminalSize size{40, 12};
  ScratchDir dir;
  dir.Write("page.html", ManyFields(kScreenFields));
  TmuxScreen screen(FELDKORB_BINARY, dir.path(), {"page.html"}, size, "$ ");
  if (!screen.started()) GTEST_SKIP() << "tmux cannot be started here";
  const pid_t program = screen.ProgramPid();
  ASSERT_GT(program, 0);
  // Scanning, and the text window full and scrolling.
  ASSERT_TRUE(Eventually([&] { return FileSize(dir / "FELDKORB.OUT") > 64 * 1024; }));
  kill(program, SIGTSTP);
  ASSERT_TRUE(Eventually([&] { return ProcessState(program) == 'T'; })) << "not stopped";
  {
    std::ofstream terminal(screen.Terminal());
    terminal << "\r\n[1]+  Stopped    feldkorb page.html\r\n$ fg\r\nfeldkorb page.html\r\n";
  }
  kill(program, SIGCONT);
  ASSERT_EQ(screen.Wait(), 0);
  ExpectScrolledToTheEnd(screen.Rows(), size);
}

struct Resize {
  TerminalSize from, to;
};
void PrintTo(const Resize& resize, std::ostream* os) {
  *os << resize.from.columns << "x" << resize.from.rows << " to " << resize.to.columns << "x"
      << resize.to.rows;
}

class TerminalResizeTest : public ::testing::TestWithParam<Resize> {};

// The window is resized during the run: the run takes the new size, its
// names fill the new width, the bottom row of the new size stays free, and
// the summary and the prompt stand on lines of their own.
TEST_P(TerminalResizeTest, TheRunTakesTheNewSize) {
  const Resize resize = GetParam();
  ScratchDir dir;
  dir.Write("page.html", ManyFields(kScreenFields));
  TmuxScreen screen(FELDKORB_BINARY, dir.path(), {"page.html"}, resize.from, "$ ");
  if (!screen.started()) GTEST_SKIP() << "tmux cannot be started here";
  const pid_t program = screen.ProgramPid();
  ASSERT_GT(program, 0);
  ASSERT_TRUE(Eventually([&] { return FileSize(dir / "FELDKORB.OUT") > 64 * 1024; }));
  screen.Resize(resize.to);
  EXPECT_NE(ProcessState(program), 0) << "the run ended before the resize";
  ASSERT_EQ(screen.Wait(), 0);
  ExpectScrolledToTheEnd(screen.Rows(), resize.to);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalResizeTest,
                         ::testing::Values(Resize{{40, 12}, {60, 20}}, Resize{{60, 20}, {40, 12}}),
                         [](const auto& info) {
                           return info.param.to.columns > info.param.from.columns ? "Larger"
                                                                                  : "Smaller";
                         });

// A size-change signal that leaves the size as it was (some terminals send
// them freely) changes nothing: the terminal receives exactly the bytes of an
// undisturbed run.
TEST(TerminalTest, ASizeSignalWithoutAChangeLeavesTheScreenAlone) {
  ScratchDir dir;
  dir.Write("page.html", ManyFields(kScreenFields));
  std::string undisturbed;
  {
    PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"});
    ASSERT_EQ(run.Finish(), 0);
    undisturbed = run.output();
  }
  PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"});
  ASSERT_TRUE(run.WaitForOutput("feld0000100 ")) << "the scan did not start";
  ASSERT_TRUE(run.Running());
  kill(run.pid(), SIGWINCH);
  ASSERT_EQ(run.Finish(), 0);
  EXPECT_TRUE(run.output() == undisturbed) << "the screen output differs";
}

// A fatal error at the terminal: the banner, the report with its empty line
// before it, the prompt; then one key, not echoed, ends the run with a line
// break, the terminal put back.
TEST(TerminalTest, FatalErrorShowsReportAndWaitsForOneKey) {
  ScratchDir dir;
  PtyRun run(FELDKORB_BINARY, dir.path(), {"missing.html"});
  ASSERT_TRUE(run.WaitForOutput(kPrompt)) << run.output();
  ASSERT_TRUE(run.WaitForKeyWait());
  EXPECT_TRUE(run.Running());
  const std::size_t beforeKey = run.output().size();
  run.Send("k");
  ASSERT_EQ(run.Finish(), 53) << run.output();

  EXPECT_TRUE(EndsWith(run.output().substr(0, beforeKey), kPrompt)) << "written before the key";
  const std::string shown = MaskAddress(WithoutOwnSequences(run.output(), 12));
  EXPECT_TRUE(EndsWith(
      shown, Banner() + Report("Datei nicht gefunden") + "\r\n" + std::string(kPrompt) + "\r\n"))
      << shown;
  EXPECT_EQ(LastOf(run.output(), run.output().size(), {kHide, kShow}), 1);
  EXPECT_EQ(LastOf(run.output(), run.output().size(), {Region(12), kWholeScreen}), 1);
  const termios mode = run.Mode();
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
      << "terminal mode not put back";
}

// A request to end the process ends the wait for a key as a key would; the
// run keeps the status of its error. Caught when SIGTERM was ignored there.
TEST(TerminalTest, TerminationEndsTheWaitForAKey) {
  ScratchDir dir;
  PtyRun run(FELDKORB_BINARY, dir.path(), {"missing.html"});
  ASSERT_TRUE(run.WaitForOutput(kPrompt)) << run.output();
  ASSERT_TRUE(run.WaitForKeyWait());
  kill(run.pid(), SIGTERM);
  ASSERT_EQ(run.Finish(), 53) << run.output();
  const termios mode = run.Mode();
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
      << "terminal mode not put back";
}

// Keys typed while the run is still busy do not answer the prompt. The
// interpreter named by COMSPEC holds the run until the keys are typed, then
// fails, which ends the run with error 53.
TEST(TerminalTest, KeysTypedBeforeThePromptAreDiscarded) {
  ScratchDir dir;
  const std::string interpreter = dir / "slowcopy";
  dir.Write("slowcopy",
            "#!/bin/sh\nwhile [ ! -e " + (dir / "go") + " ]; do sleep 0.05; done\nexit 1\n");
  chmod(interpreter.c_str(), 0755);
  dir.Write("page.html", InputTag("vorname"));

  PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"}, {}, {"COMSPEC=" + interpreter});
  ASSERT_TRUE(run.WaitForOutput("Siehe auch")) << run.output();
  run.Send("q\r");
  dir.Write("go", "");
  ASSERT_TRUE(run.WaitForOutput(kPrompt)) << run.output();
  ASSERT_TRUE(run.WaitForKeyWait());
  // Had the early keys been kept, the first of them would end the wait now.
  EXPECT_FALSE(run.WaitUntil([&] { return !run.Running(); }, 500ms));
  run.Send("k");
  EXPECT_EQ(run.Finish(), 53) << run.output();
}

// Ctrl+C at the terminal is a break: "*Unterbrochen*", the prompt, a key,
// and the run ends with 128 + SIGINT.
TEST(TerminalTest, CtrlCInterruptsAndPrompts) {
  ScratchDir dir;
  dir.Write("page.html", ManyFields(100000));
  PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"});
  ASSERT_TRUE(run.WaitForOutput("feld0000100 ")) << "the scan did not start";
  run.Send("\x03");
  ASSERT_TRUE(run.WaitForOutput(kPrompt));
  ASSERT_TRUE(run.WaitForKeyWait());
  run.Send(" ");
  ASSERT_EQ(run.Finish(), 128 + SIGINT);

  const std::string& out = run.output();
  const std::size_t interrupted = out.find("*Unterbrochen*");
  ASSERT_NE(interrupted, std::string::npos);
  EXPECT_EQ(WithoutOwnSequences(out.substr(interrupted), 12),
            "*Unterbrochen*\r\n" + std::string(kPrompt) + "\r\n");
  EXPECT_EQ(out.find("Gefunden:"), std::string::npos);
  EXPECT_EQ(LastOf(out, out.size(), {kHide, kShow}), 1);
  EXPECT_EQ(LastOf(out, out.size(), {Region(12), kWholeScreen}), 1);
}

// A request to end the process during the scan at a terminal is not a key:
// "*Unterbrochen*", the terminal put back, and the run ends at once, without
// the key prompt. Caught when the run then waited for a key for good.
class TerminalTerminationTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminalTerminationTest, EndsTheRunWithoutTheKeyPrompt) {
  const int signo = GetParam();
  ScratchDir dir;
  dir.Write("page.html", ManyFields(100000));
  PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"});
  ASSERT_TRUE(run.WaitForOutput("feld0000100 ")) << "the scan did not start";
  kill(run.pid(), signo);
  ASSERT_EQ(run.Finish(2000ms), 128 + signo) << "still running: " << run.Running();

  const std::string& out = run.output();
  const std::size_t interrupted = out.find("*Unterbrochen*");
  ASSERT_NE(interrupted, std::string::npos);
  EXPECT_EQ(WithoutOwnSequences(out.substr(interrupted), 12), "*Unterbrochen*");
  EXPECT_EQ(LastOf(out, out.size(), {kHide, kShow}), 1) << "cursor left hidden";
  EXPECT_EQ(LastOf(out, out.size(), {Region(12), kWholeScreen}), 1);
  const termios mode = run.Mode();
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
      << "terminal mode not put back";
}

INSTANTIATE_TEST_SUITE_P(Requests, TerminalTerminationTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGXCPU),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Ctrl+Z pauses the run: the terminal is put back while it is stopped, taken
// over again when it is continued, and the run then goes on to its end.
TEST(TerminalTest, CtrlZStopsWithTerminalPutBackAndContinues) {
  ScratchDir dir;
  dir.Write("page.html", ManyFields(100000));
  PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"});
  ASSERT_TRUE(run.WaitForOutput("feld0000100 ")) << "the scan did not start";
  const std::size_t beforeStop = run.output().size();
  run.Send("\x1a");
  ASSERT_TRUE(run.WaitUntil([&] { return ProcessState(run.pid()) == 'T'; }));
  ASSERT_TRUE(run.WaitForOutput(kShow, beforeStop));
  ASSERT_TRUE(run.WaitForOutput(kWholeScreen, beforeStop));
  EXPECT_EQ(ProcessState(run.pid()), 'T');
  const std::size_t stopped = run.output().size();
  EXPECT_EQ(LastOf(run.output(), stopped, {kHide, kShow}), 1);

  kill(run.pid(), SIGCONT);
  ASSERT_TRUE(run.WaitForOutput(kHide, stopped));
  ASSERT_TRUE(run.WaitForOutput(Region(12), stopped));
  ASSERT_EQ(run.Finish(), 0);
  EXPECT_NE(run.output().find("Gefunden: 100000 Muster\r\n", stopped), std::string::npos);
}

// Control bytes inside field names never reach the terminal raw: the screen
// shows a short visible stand-in where they stood. Printable UTF-8 passes.
TEST(TerminalTest, ControlBytesOfNamesShowAsStandIns) {
  struct Name {
    std::string before, control, after;
  };
  const std::vector<Name> names = {
      {"esc", "\x1b", "[31mb"},  {"del", "\x7f", "del"},        {"rawcsi", "\x9b", "end"},
      {"rawnel", "\x85", "end"}, {"utfcsi", "\xc2\x9b", "end"}, {"utfnel", "\xc2\x85", "end"},
      {"soh", "\x01", "end"},
  };
  const std::vector<std::string> printable = {"gr\xc3\xbcn", "\xe2\x82\xacuro"};
  ScratchDir dir;
  std::string page;
  for (const auto& name : names) page += InputTag(name.before + name.control + name.after);
  for (const auto& name : printable) page += InputTag(name);
  dir.Write("page.html", page);

  PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"});
  ASSERT_EQ(run.Finish(), 0) << run.output();
  const std::string shown = WithoutOwnSequences(run.output(), 12);
  const std::size_t raw = FirstRawControl(shown);
  EXPECT_EQ(raw, std::string::npos) << "raw control at byte " << raw << " of:\n" << shown;
  const std::size_t echo = shown.find(Banner());
  ASSERT_NE(echo, std::string::npos) << shown;
  for (const auto& name : names) {
    const std::size_t at = shown.find(name.before, echo + Banner().size());
    ASSERT_NE(at, std::string::npos) << name.before;
    const std::size_t standIn = at + name.before.size();
    const std::size_t after = shown.find(name.after + " ", standIn);
    EXPECT_TRUE(after != std::string::npos && after > standIn && after <= standIn + 4)
        << "no short stand-in in " << name.before << ": "
        << shown.substr(at, name.before.size() + name.after.size() + 8);
  }
  for (const auto& name : printable) {
    EXPECT_NE(shown.find(name + " "), std::string::npos) << name;
  }
}

// UTF-8 in names, well-formed or not, and what the screen shows of it. A
// malformed sequence is cut into maximal invalid subparts (the longest
// beginning of a well-formed sequence, else one byte), one "?" each.
struct Utf8Case {
  const char* what;
  std::string bytes;
  std::string shown;
};
const std::vector<Utf8Case> kUtf8Cases = {
    {"overlong CSI", "\xe0\x80\x9b", "???"},
    {"overlong slash", "\xc0\xaf", "??"},
    {"overlong four bytes", "\xf0\x80\x80\xaf", "????"},
    {"surrogate", "\xed\xa0\x80", "???"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "????"},
    {"lone continuation", "\x80", "?"},
    {"two lone continuations", "\xbf\x80", "??"},
    {"F5", "\xf5\x80\x80\x80", "????"},
    {"FF", "\xff", "?"},
    {"FE", "\xfe", "?"},
    {"lead before ASCII", "\xc3z", "?z"},
    {"truncated three at the end", "\xe2\x82", "?"},
    {"truncated four at the end", "\xf0\x9f\x98", "?"},
    {"truncated two at the end", "\xc3", "?"},
    {"truncated then whole", "\xe2\x82\xc3\xa4", "?\xc3\xa4"},
    {"U+0080 is C1", "\xc2\x80", "?"},
    {"U+009F is C1", "\xc2\x9f", "?"},
    {"U+00A0", "\xc2\xa0", "\xc2\xa0"},
    {"U+07FF", "\xdf\xbf", "\xdf\xbf"},
    {"U+0800", "\xe0\xa0\x80", "\xe0\xa0\x80"},
    {"U+D7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"U+E000", "\xee\x80\x80", "\xee\x80\x80"},
    {"U+FFFF", "\xef\xbf\xbf", "\xef\xbf\xbf"},
    {"U+10000", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
    {"U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
};

// One field per case, its name "u<number>=" and the bytes of the case; the
// bytes end the name, so a truncated sequence stands right before the blank
// that follows each echoed name.
std::string Utf8Page() {
  std::string page;
  for (std::size_t i = 0; i < kUtf8Cases.size(); ++i) {
    page += InputTag("u" + std::to_string(i) + "=" + kUtf8Cases[i].bytes);
  }
  return page;
}

TEST(TerminalTest, OnlyWellFormedUtf8ReachesTheScreen) {
  ScratchDir dir;
  dir.Write("page.html", Utf8Page());
  PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"});
  ASSERT_EQ(run.Finish(), 0) << run.output();
  const std::string shown = WithoutOwnSequences(run.output(), 12);
  const std::size_t raw = FirstRawControl(shown);
  EXPECT_EQ(raw, std::string::npos) << "raw control at byte " << raw << " of:\n" << shown;
  for (std::size_t i = 0; i < kUtf8Cases.size(); ++i) {
    const std::string expected = "u" + std::to_string(i) + "=" + kUtf8Cases[i].shown + " ";
    const std::size_t at = shown.find("u" + std::to_string(i) + "=");
    ASSERT_NE(at, std::string::npos) << kUtf8Cases[i].what;
    EXPECT_EQ(::testing::PrintToString(shown.substr(at, expected.size())),
              ::testing::PrintToString(expected))
        << kUtf8Cases[i].what;
  }
}

// The stream gets the same names byte for byte, malformed or not.
TEST(TerminalTest, StreamTargetKeepsMalformedUtf8) {
  ScratchDir dir;
  dir.Write("page.html", Utf8Page());
  const RunResult result = RunFeldkorb(dir.path(), {"page.html"});
  ASSERT_EQ(result.status, 0) << result.out;
  std::string echoed;
  for (std::size_t i = 0; i < kUtf8Cases.size(); ++i) {
    const std::string name = "u" + std::to_string(i) + "=" + kUtf8Cases[i].bytes + " ";
    // The item rule ends the stream's line before a name that does not fit.
    const std::size_t lineStart = echoed.rfind("\r\n");
    const std::size_t column = echoed.size() - (lineStart == std::string::npos ? 0 : lineStart + 2);
    if (column > 0 && column + name.size() > 80) echoed += "\r\n";
    echoed += name;
  }
  EXPECT_TRUE(result.out == Banner() + echoed + "\r\nGefunden: " +
                                std::to_string(kUtf8Cases.size()) + " Muster\r\n")
      << ::testing::PrintToString(result.out);
}

// Written to a pipe, the console is the stream: the same names reach it byte
// for byte.
TEST(TerminalTest, StreamTargetKeepsEveryByteOfNames) {
  const std::vector<std::string> names = {"a\x1b[31mb",
                                          "rawcsi\x9b"
                                          "end",
                                          "utfcsi\xc2\x9b"
                                          "end",
                                          "del\x7f"
                                          "del"};
  ScratchDir dir;
  std::string page;
  for (const auto& name : names) page += InputTag(name);
  dir.Write("page.html", page);
  const RunResult result = RunFeldkorb(dir.path(), {"page.html"});
  ASSERT_EQ(result.status, 0) << result.out;
  std::string echoed;
  for (const auto& name : names) echoed += name + " ";
  EXPECT_EQ(result.out, Banner() + echoed + "\r\nGefunden: 4 Muster\r\n");
}

// A terminal that takes no control sequences (TERM dumb, empty or unset)
// gets none: not the clearing, not the scrolling region, not the cursor; the
// console text is that of the stream, but a control byte of the page (an
// escape sequence, a C1 control, a broken UTF-8 sequence) still reaches it
// only as a stand-in, where the stream would pass it on raw.
TEST(TerminalTest, ADumbTerminalGetsNoControlSequence) {
  ScratchDir dir;
  dir.Write("page.html", InputTag("a") + InputTag("b\x1b[2Jc") + InputTag("\xc2\x9b\xff\tü"));
  for (const char* term : {"TERM=dumb", "TERM=", "TERM"}) {
    PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"}, {}, {term});
    EXPECT_EQ(run.Finish(), 0) << term;
    EXPECT_EQ(run.output(), Banner() + "a b?[2Jc ??\tü \r\nGefunden: 3 Muster\r\n") << term;
  }
}

// A run in a background process group of its terminal (`feldkorb x &`):
// how it is started, what is done to it, and how it ends.
struct BackgroundCase {
  std::string name;
  std::string page;  // "" for a missing page
  int signo;         // sent once the scan is under way; 0 for none
  int status;
};
void PrintTo(const BackgroundCase& job, std::ostream* os) { *os << job.name; }

class TerminalBackgroundTest : public ::testing::TestWithParam<std::tuple<BackgroundCase, bool>> {};

// The run never stops itself on the terminal and leaves its modes and the
// screen alone: no clearing, no scrolling region, no cursor sequence, no key
// prompt; it writes as to the stream and ends by itself, also with TOSTOP
// set and on a request to end it. Caught when it stopped on SIGTTOU (at the
// prompt, at the discard of typed keys, at any write with TOSTOP) and SIGTERM
// could no longer end it.
TEST_P(TerminalBackgroundTest, NeverStopsItselfAndLeavesTheTerminalAlone) {
  const auto& [job, stopOutput] = GetParam();
  ScratchDir dir;
  if (!job.page.empty()) dir.Write("page.html", job.page);
  PtyRun run(FELDKORB_BINARY, dir.path(), {"page.html"}, {}, {},
             {.background = true, .stopOutput = stopOutput});
  const termios before = run.Mode();
  if (job.signo != 0) {
    ASSERT_TRUE(run.WaitForOutput("feld0000100 ")) << "the scan did not start";
    kill(run.pid(), job.signo);
  }
  const int status = run.Finish(job.signo != 0 ? 2000ms : kPatience);
  EXPECT_NE(ProcessState(run.pid()), 'T') << "the run stopped itself";
  ASSERT_EQ(status, job.status) << run.output();

  const std::string out = MaskAddress(run.output());
  if (job.signo != 0) {
    EXPECT_TRUE(EndsWith(out, "*Unterbrochen*")) << out.substr(out.size() - 80);
    EXPECT_EQ(out.find('\033'), std::string::npos) << "a control sequence was sent";
  } else if (job.page.empty()) {
    EXPECT_EQ(out, Banner() + Report("Datei nicht gefunden"));
  } else {
    EXPECT_EQ(out, Banner() + "vorname nachname \r\nGefunden: 2 Muster\r\n");
  }
  const termios after = run.Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's modes were changed";
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, TerminalBackgroundTest,
    ::testing::Combine(
        ::testing::Values(BackgroundCase{"NormalEnd", InputTag("vorname") + InputTag("nachname"), 0,
                                         0},
                          BackgroundCase{"FatalError", "", 0, 53},
                          BackgroundCase{"Interrupted", ManyFields(100000), SIGINT, 128 + SIGINT},
                          BackgroundCase{"Terminated", ManyFields(100000), SIGTERM, 128 + SIGTERM}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::get<0>(info.param).name + (std::get<1>(info.param) ? "WithTostop" : "");
    });

}  // namespace
}  // namespace feldkorb::testing
