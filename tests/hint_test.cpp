// The hints on standard error: one German line for each end that the report
// alone does not explain, and nothing at all otherwise. Standard output and
// the exit status stay exactly those of a run without hints.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

const std::string kLineFeedHint =
    "Hinweis: Die Seite hat Zeilen, die nur mit LF enden; FELDKORB trennt Zeilen nur bei CR, so "
    "können Felder verbunden werden oder verloren gehen. Abhilfe: die Seite vorher umwandeln, mit "
    "„unix2dos DATEI.html“ oder „sed 's/$/\\r/' DATEI.html > NEU.html“.\n";
const std::string kLineFeedFailedHint =
    "Hinweis: Die Seite hat Zeilen, die nur mit LF enden; FELDKORB trennt Zeilen nur bei CR, so "
    "werden die Zeilen zu lang, und Felder gehen verloren. Abhilfe: die Seite vorher umwandeln, "
    "mit „unix2dos DATEI.html“ oder „sed 's/$/\\r/' DATEI.html > NEU.html“.\n";
const std::string kOptionHint =
    "Hinweis: FELDKORB hat keine Optionen; alles nach dem Programmnamen ist der Name der Seite. "
    "Aufruf: feldkorb DATEI.html\n";
const std::string kLongHint =
    "Hinweis: Der Kopierbefehl wäre 125 Zeichen lang, erlaubt sind 124; bitte einen um 1 Zeichen "
    "kürzeren oder einen relativen Dateinamen angeben (etwa im Verzeichnis der Seite starten).\n";

std::string Masked(const std::string& out) {
  return std::regex_replace(out, std::regex("an Adresse [0-9A-F]{4}:[0-9A-F]{4}\r\n"),
                            "an Adresse SSSS:OOOO\r\n");
}
std::string Report(const std::string& message) {
  return "\r\n" + message +
         " in Zeile Keine Zeilennummer in Modul FELDKORB an Adresse SSSS:OOOO\r\n";
}

std::string Example(const std::string& name) {
  std::ifstream file(std::string(FELDKORB_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// `page` with every CR LF made a lone LF, as a page saved on Linux.
std::string WithLf(std::string page) {
  for (std::size_t at = page.find("\r\n"); at != std::string::npos; at = page.find("\r\n", at)) {
    page.erase(at, 1);
  }
  return page;
}

struct Case {
  std::string what;
  std::function<void(const ScratchDir&)> setUp;  // writes the page
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string out;  // standard output, addresses masked, after the banner
  int status;
  std::string err;  // standard error, whole
};

std::string Pending(int lines, const std::string& last) {
  std::string page = "<select name=\"s\">\r\n";
  for (int i = 0; i < lines; ++i) page += std::string(100, 'x') + "\r\n";
  return page + last;
}

TEST(HintsOfRuns, EachCauseGetsItsLineAndNothingElseChanges) {
  const auto page = [](const std::string& name, const std::string& bytes) {
    return [=](const ScratchDir& dir) { dir.Write(name, bytes); };
  };
  const auto none = [](const ScratchDir&) {};
  const std::string summary = CrLf({"vorname bemerkung farbe extras ", "Gefunden: 4 Muster"});
  const std::string tooLong = Report("Platz für Zeichenkette nicht ausreichend");
  const std::string missing = Report("Datei nicht gefunden");
  const std::string refused = Report("Unzulässiger Funktionsaufruf");
  const std::vector<Case> cases = {
      // Line ends.
      {"CR LF page", page("b.html", Example("beispiel.html")), {"b.html"}, {}, summary, 0, ""},
      {"LF page",
       page("b.html", WithLf(Example("beispiel.html"))),
       {"b.html"},
       {},
       summary,
       0,
       kLineFeedHint},
      {"one LF in a CR LF page",
       page("p.html", "<textarea name=\"t\">a\nb</textarea>\r\n"),
       {"p.html"},
       {},
       CrLf({"t ", "Gefunden: 1 Muster"}),
       0,
       kLineFeedHint},
      {"CR alone",
       page("p.html", "<input name=\"a\">\r<input name=\"b\">\r"),
       {"p.html"},
       {},
       CrLf({"a b ", "Gefunden: 2 Muster"}),
       0,
       ""},
      {"long LF page",
       page("p.html", "<form>\n" + std::string(20000, 'x') + "\n<input name=\"b\">\n"),
       {"p.html"},
       {},
       tooLong,
       14,
       kLineFeedFailedHint},
      {"long CR LF line",
       page("p.html", std::string(30000, 'x') + "\r\n"),
       {"p.html"},
       {},
       tooLong,
       14,
       ""},
      {"LF line joined past the limit",
       page("p.html",
            Pending(230, std::string(5000, 'x') + "\n" + std::string(5000, 'x') + "\r\n")),
       {"p.html"},
       {},
       refused,
       5,
       kLineFeedFailedHint},
      {"CR LF line joined past the limit",
       page("p.html", Pending(230, std::string(10001, 'x') + "\r\n")),
       {"p.html"},
       {},
       refused,
       5,
       ""},
      {"empty LF-only page",
       page("p.html", "\n"),
       {"p.html"},
       {},
       CrLf({"", "Gefunden: 0 Muster"}),
       0,
       kLineFeedHint},
      // Names that look like options.
      {"--help", none, {"--help"}, {}, missing, 53, kOptionHint},
      {"-h", none, {"-h"}, {}, missing, 53, kOptionHint},
      {"--version", none, {"--version"}, {}, missing, 53, kOptionHint},
      {"a missing file", none, {"fehlt.html"}, {}, missing, 53, ""},
      {"a real file named -x.html",
       page("-x.html", "<input name=\"x\">\r\n"),
       {"-x.html"},
       {},
       CrLf({"x ", "Gefunden: 1 Muster"}),
       0,
       ""},
      // The command line's limit.
      {"97 bytes", none, {std::string(97, 'n')}, {}, refused, 5, kLongHint},
      {"96 bytes",
       page(std::string(96, 'n'), "<input name=\"n\">\r\n"),
       {std::string(96, 'n')},
       {},
       CrLf({"n ", "Gefunden: 1 Muster"}),
       0,
       ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    c.setUp(dir);
    const auto run = RunFeldkorb(dir.path(), c.arguments, WithEnvironment(c.environment));
    EXPECT_EQ(Masked(run.out), Banner() + c.out) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}

// The interpreter that cannot be started is named, and so is where it came from.
TEST(HintsOfRuns, TheInterpreterThatCannotBeStartedIsNamed) {
  ScratchDir dir;
  dir.Write("p.html", "<input name=\"p\">\r\n");
  dir.Write("kein-programm", "nur Text\n");  // not executable
  const std::string refused = Banner() + Report("Unzulässiger Funktionsaufruf");
  for (const std::string& path : {dir / "fehlt", dir / "kein-programm"}) {
    const auto run = RunFeldkorb(dir.path(), {"p.html"}, WithEnvironment({"COMSPEC=" + path}));
    EXPECT_EQ(Masked(run.out), refused) << path;
    EXPECT_EQ(run.status, 5) << path;
    EXPECT_EQ(run.err, "Hinweis: Der Befehlsinterpreter „" + path +
                           "“, den COMSPEC nennt, lässt sich nicht starten; ohne COMSPEC (unset "
                           "COMSPEC) nimmt FELDKORB seinen eigenen.\n");
  }

  // The program copied away from its own interpreter.
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::copy_file(FELDKORB_BINARY, dir / "bin/feldkorb");
  const auto run = RunProgram(dir / "bin/feldkorb", dir.path(), {"p.html"});
  EXPECT_EQ(Masked(run.out), refused);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, "Hinweis: Der Befehlsinterpreter „" + dir.path() +
                         "/bin/../libexec/feldkorb/command“ lässt sich nicht starten; FELDKORB "
                         "sucht ihn von seinem eigenen Verzeichnis aus in "
                         "../libexec/feldkorb/command, beide müssen zusammen installiert sein.\n");
}

}  // namespace
}  // namespace feldkorb::testing
