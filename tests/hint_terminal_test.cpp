// A hint at a terminal: on a row of its own after the report or the summary,
// before the key prompt, inside the text window, so the screen stays as the
// run left it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/pty_helper.h"
#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

constexpr std::string_view kPrompt = "Beliebige Taste zum Fortsetzen drücken";
const std::string kOptionHint =
    "Hinweis: FELDKORB hat keine Optionen; alles nach dem Programmnamen ist der Name der Seite. "
    "Aufruf: feldkorb DATEI.html";

// The report, the hint with CR LF (the terminal's output mode is not relied
// on), then the prompt with its own CR LF before it.
TEST(HintAtTerminal, StandsBetweenTheReportAndThePrompt) {
  ScratchDir dir;
  PtyRun run(FELDKORB_BINARY, dir.path(), {"--help"});
  ASSERT_TRUE(run.WaitForOutput(kPrompt)) << run.output();
  ASSERT_TRUE(run.WaitForKeyWait());
  run.Send("k");
  ASSERT_EQ(run.Finish(), 53) << run.output();
  const std::string shown = MaskAddress(run.output());
  const std::string expected = Report("Datei nicht gefunden") + kOptionHint + "\r\n" + "\r\n" +
                               std::string(kPrompt) + "\r\n";
  EXPECT_NE(shown.find(expected), std::string::npos) << shown;
}

// The rows of `line` on a terminal `columns` wide (one cell per character).
std::vector<std::string> Wrapped(std::string_view line, int columns) {
  std::vector<std::string> rows(1);
  int cells = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (cells == columns) {
      rows.emplace_back();
      cells = 0;
    }
    const auto byte = static_cast<unsigned char>(line[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    rows.back() += line.substr(i, length);
    i += length - 1;
    ++cells;
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

// A page with LF line ends at a terminal of 40 by 12: the hint wraps below
// the summary, the text window scrolls, and the bottom row stays free.
TEST(HintAtTerminal, KeepsTheBottomRowFree) {
  const TerminalSize size{40, 12};
  ScratchDir dir;
  dir.Write("lf.html", "<input name=\"vorname\">\n<input name=\"nachname\">\n");
  TmuxScreen screen(FELDKORB_BINARY, dir.path(), {"lf.html"}, size);
  if (!screen.started()) GTEST_SKIP() << "tmux cannot be started here";
  ASSERT_EQ(screen.Wait(), 0);

  std::vector<std::string> written = {"FELDKORB - extrahiert Formular Vorgaben",
                                      "aus einer HTML Datei.",
                                      "Geschrieben vom FELDKORB-Team, Version 1",
                                      ".22 vom 22.12.2026",
                                      "Siehe auch https://feldkorb.example.org/",
                                      "vorname nachname",
                                      "Gefunden: 2 Muster"};
  const std::vector<std::string> hint = Wrapped(
      "Hinweis: Die Seite hat Zeilen, die nur mit LF enden; FELDKORB trennt Zeilen nur bei CR, so "
      "können Felder verbunden werden oder verloren gehen. Abhilfe: die Seite vorher umwandeln, "
      "mit „unix2dos DATEI.html“ oder „sed 's/$/\\r/' DATEI.html > NEU.html“.",
      size.columns);
  written.insert(written.end(), hint.begin(), hint.end());
  written.push_back("");  // the cursor's row after the hint
  ASSERT_GT(written.size(), static_cast<std::size_t>(size.rows - 1)) << "the window must scroll";
  std::vector<std::string> expected(written.end() - (size.rows - 1), written.end());
  expected.push_back("");
  EXPECT_EQ(screen.Rows(), expected);
}

}  // namespace
}  // namespace feldkorb::testing
