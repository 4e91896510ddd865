// The hints on standard error: one German line for each end that the report
// alone does not explain, and nothing at all otherwise. Standard output and
// the exit status stay exactly those of a run without hints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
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

std::string Example(const std::string& name) { return SourceFile("examples/" + name); }

// `page` with every CR LF made a lone LF, as a page saved on Linux.
std::string WithLf(std::string page) {
  for (std::size_t at = page.find("\r\n"); at != std::string::npos; at = page.find("\r\n", at)) {
    page.erase(at, 1);
  }
  return page;
}

// Files by name.
using Files = std::map<std::string, std::string>;

// The files a scan of `page` leaves: the working copy and the five outputs.
Files Scanned(const std::string& page, const std::string& out, const std::string& nam,
              const std::string& htm, const std::string& vgl, const std::string& vgg) {
  return {{"FELDKORB.INP", page}, {"FELDKORB.OUT", out}, {"FELDKORB.NAM", nam},
          {"FELDMARK.HTM", htm},  {"FELDKORB.VGL", vgl}, {"FELDKORB.VGG", vgg}};
}
// The same for a page whose only field is <input name="NAME">.
Files OneInput(const std::string& page, const std::string& name) {
  return Scanned(page, "<input name=\"" + name + "\"\r\n", name + "\r\n",
                 "\r\n' Freie Eingabe.\r\n" + name + "=\r\n", name + "=\r\n",
                 name + "= [value]\r\n");
}

// The files in `dir` that are not in `before`, whole.
Files NewFiles(const ScratchDir& dir, const std::vector<std::string>& before) {
  Files files;
  for (const std::string& name : dir.List()) {
    if (std::find(before.begin(), before.end(), name) == before.end()) files[name] = dir.Read(name);
  }
  return files;
}

struct Case {
  std::string what;
  std::function<void(const ScratchDir&)> setUp;  // writes the page
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string out;  // standard output, addresses masked, after the banner
  int status;
  std::string err;  // standard error, whole
  // Every file the run made or changed, whole; not checked where not given.
  std::optional<Files> files = std::nullopt;
};

// Hints of the pages themselves: what the page is, how long its lines are,
// which field tags the patterns did not take.
const std::string kUntakenTwo =
    "Hinweis: 2 Feldtags (<input, <select, <textarea) wurden nicht als Feld erkannt: FELDKORB "
    "findet ein Feld nur, wenn „name“ gleich nach dem Tagnamen steht, so wird <input "
    "type=\"text\" name=\"q\"> nicht gefunden. Abhilfe: „examples/prepare_page.py SEITE.html "
    "NEU.html“ schreibt jeden Feldtag mit name zuerst (im README beschrieben).\n";
const std::string kUntakenOne =
    "Hinweis: 1 Feldtag (<input, <select, <textarea) wurde nicht als Feld erkannt: FELDKORB "
    "findet ein Feld nur, wenn „name“ gleich nach dem Tagnamen steht, so wird <input "
    "type=\"text\" name=\"q\"> nicht gefunden. Abhilfe: „examples/prepare_page.py SEITE.html "
    "NEU.html“ schreibt jeden Feldtag mit name zuerst (im README beschrieben).\n";
std::string LongLineHint(const std::string& number, const std::string& length) {
  return "Hinweis: Zeile " + number + " der Seite ist " + length +
         " Bytes lang; der Textspeicher fasst 60.170 Bytes für alle Texte und 32.767 für einen, "
         "und eine Zeile muss mehrmals hineinpassen. Abhilfe: „examples/prepare_page.py "
         "SEITE.html NEU.html“ (im README beschrieben) schreibt jeden Feldtag auf eine eigene "
         "Zeile, jede Liste mit einer Wahl auf eine Zeile und bricht lange Zeilen zwischen den "
         "Tags um; oder die Zeile in der Seite umbrechen (mit CR LF), etwa vor jedem „<“.\n";
}
std::string Utf16Hint(const std::string& encoding) {
  return "Hinweis: Die Seite ist in " + encoding +
         " geschrieben (jedes zweite Byte NUL), FELDKORB liest nur Text mit einem Byte je "
         "Zeichen; Abhilfe: vorher umwandeln, mit „iconv -f " +
         encoding + " -t UTF-8 DATEI.html | sed 's/\\r*$/\\r/' > NEU.html“.\n";
}
const std::string kNotText = "Hinweis: Die Seite ist keine Textseite";

// `text` as UTF-16, little or big endian, for the ASCII and Latin-1 of a page.
std::string Utf16(const std::string& latin1, bool bigEndian) {
  std::string wide;
  for (const char byte : latin1) {
    wide += bigEndian ? std::string(1, '\0') + byte : std::string(1, byte) + '\0';
  }
  return wide;
}

std::string Pending(int lines, const std::string& last) {
  std::string page = "<select name=\"s\">\r\n";
  for (int i = 0; i < lines; ++i) page += std::string(100, 'x') + "\r\n";
  return page + last;
}

const std::string kUntakenPage =
    "<input type=\"text\" name=\"q\">\r\n<INPUT NAME=\"a\"><Select id=x name=\"s\"></select>\r\n"
    "<inputs name><selection name>\r\n";
const std::string kUntakenPending =
    "<textarea name=\"t\">\r\nx</textarea><input type=\"text\" name=\"q\">\r\n";
const std::string kLongLinePage = "<input name=\"a\">\r\n" + std::string(20000, 'x') + "\r\n";
const std::string kVeryLongLinePage =
    "<input name=\"a\">\r\n" + std::string(100000, 'x') + "\r\n<input name=\"b\">\r\n";
const std::string kUtf16Page =
    "<input name=\"a\">\r\n<p>Gr\xFC\xDF"
    "e</p>\r\n";
const std::string kInputG = "<input name=\"g\">\r\n";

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
       kLineFeedFailedHint.substr(0, kLineFeedFailedHint.size() - 1) +
           " Der Textspeicher lief in Zeile 1 über, die 20.025 Bytes lang ist.\n"},
      // The LF lies past where the store ran full, in the rest of the line
      // that is only counted.
      {"LF in a long line after the store ran full",
       page("p.html", std::string(40000, 'x') + "\n" + std::string(10000, 'x') + "\r\n"),
       {"p.html"},
       {},
       tooLong,
       14,
       kLineFeedFailedHint.substr(0, kLineFeedFailedHint.size() - 1) +
           " Der Textspeicher lief in Zeile 1 über, die 50.001 Bytes lang ist.\n"},
      {"long CR LF line",
       page("p.html", std::string(30000, 'x') + "\r\n"),
       {"p.html"},
       {},
       tooLong,
       14,
       LongLineHint("1", "30.000")},
      {"LF line joined past the limit",
       page("p.html",
            Pending(230, std::string(5000, 'x') + "\n" + std::string(5000, 'x') + "\r\n")),
       {"p.html"},
       {},
       refused,
       5,
       kLineFeedFailedHint},
      {"long list of options over many lines",
       page("p.html", Pending(1000, "</select>\r\n")),
       {"p.html"},
       {},
       tooLong,
       14,
       "Hinweis: Der Textspeicher (60.170 Bytes für alle Texte) lief in Zeile 283 der Seite "
       "über, die 100 Bytes lang ist: ein Feldtag wird beim Zerlegen mehrmals gehalten, und "
       "einer, der über viele Zeilen läuft (etwa eine lange Liste von Optionen), ganz. Abhilfe: "
       "„examples/prepare_page.py SEITE.html NEU.html“ (im README beschrieben) schreibt jeden "
       "Feldtag auf eine eigene Zeile, jede Liste mit einer Wahl auf eine Zeile und bricht lange "
       "Zeilen zwischen den Tags um.\n"},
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
      // Field tags that the patterns did not take: counted on the lines
      // searched, a tag at which a pattern stands is no such tag.
      {"tags with name later",
       page("p.html", kUntakenPage),
       {"p.html"},
       {},
       CrLf({"a ", "Gefunden: 1 Muster"}),
       0,
       kUntakenTwo,
       Scanned(kUntakenPage, "<INPUT NAME=\"a\"\r\n", "a\r\n", "\r\n' Freie Eingabe.\r\na=\r\n",
               "a=\r\n", "a= [value]\r\n")},
      {"one such tag on a line continuing a tag",
       page("p.html", kUntakenPending),
       {"p.html"},
       {},
       CrLf({"t ", "Gefunden: 1 Muster"}),
       0,
       kUntakenOne,
       // A text area over two lines is listed and echoed, but gives no template line.
       Scanned(kUntakenPending, "<textarea name=\"t\">x\r\n", "", "", "", "")},
      {"a tag whose name is on the next line is not searched",
       page("p.html", "<input type=\"hidden\"\r\nname=\"x\">\r\n"),
       {"p.html"},
       {},
       CrLf({"", "Gefunden: 0 Muster"}),
       0,
       "",
       Scanned("<input type=\"hidden\"\r\nname=\"x\">\r\n", "", "", "", "", "")},
      // A line too long for the store: its number and length, also when it
      // is longer than what the reader takes at a time.
      {"a long line after a field",
       page("p.html", kLongLinePage),
       {"p.html"},
       {},
       "a " + tooLong,
       14,
       LongLineHint("2", "20.000"),
       OneInput(kLongLinePage, "a")},
      {"a line longer than a read",
       page("p.html", kVeryLongLinePage),
       {"p.html"},
       {},
       "a " + tooLong,
       14,
       LongLineHint("2", "100.000"),
       OneInput(kVeryLongLinePage, "a")},
      // Pages that are no text of one byte a character: their own advice,
      // not the LF hint that a UTF-16 page's line ends would give.
      {"UTF-16 with its mark",
       page("p.html", "\xFF\xFE" + Utf16(kUtf16Page, false)),
       {"p.html"},
       {},
       CrLf({"a ", "Gefunden: 1 Muster"}),
       0,
       Utf16Hint("UTF-16"),
       OneInput("\xFF\xFE" + Utf16(kUtf16Page, false), "a")},
      {"UTF-16LE",
       page("p.html", Utf16(kUtf16Page, false)),
       {"p.html"},
       {},
       CrLf({"a ", "Gefunden: 1 Muster"}),
       0,
       Utf16Hint("UTF-16LE"),
       OneInput(Utf16(kUtf16Page, false), "a")},
      {"UTF-16BE",
       page("p.html", Utf16(kUtf16Page, true)),
       {"p.html"},
       {},
       CrLf({"a ", "Gefunden: 1 Muster"}),
       0,
       Utf16Hint("UTF-16BE"),
       OneInput(Utf16(kUtf16Page, true), "a")},
      {"gzip",
       page("p.html", "\x1F\x8B\x08" + std::string(7, '\0') + kInputG),
       {"p.html"},
       {},
       CrLf({"g ", "Gefunden: 1 Muster"}),
       0,
       kNotText +
           ", sondern mit gzip gepackt; Abhilfe: vorher entpacken, etwa mit „gzip -dc DATEI.html > "
           "NEU.html“.\n",
       OneInput("\x1F\x8B\x08" + std::string(7, '\0') + kInputG, "g")},
      {"zip",
       page("p.html", "PK\x03\x04" + kInputG),
       {"p.html"},
       {},
       CrLf({"g ", "Gefunden: 1 Muster"}),
       0,
       kNotText +
           ", sondern ein ZIP-Archiv; Abhilfe: die HTML-Datei vorher auspacken, etwa mit „unzip "
           "DATEI“.\n",
       OneInput("PK\x03\x04" + kInputG, "g")},
      {"PDF",
       page("p.html", "%PDF-1.4\r\n" + kInputG),
       {"p.html"},
       {},
       CrLf({"g ", "Gefunden: 1 Muster"}),
       0,
       kNotText + ", sondern ein PDF-Dokument; FELDKORB liest nur HTML-Seiten.\n",
       OneInput("%PDF-1.4\r\n" + kInputG, "g")},
      {"mostly NUL",
       page("p.html", std::string(600, '\0') + kInputG),
       {"p.html"},
       {},
       CrLf({"g ", "Gefunden: 1 Muster"}),
       0,
       kNotText +
           ": ihr Anfang besteht größtenteils aus NUL- und Steuerbytes; FELDKORB liest nur "
           "HTML-Seiten.\n",
       OneInput(std::string(600, '\0') + kInputG, "g")},
      {"some control bytes are text",
       page("p.html", "\t\f\x01" + kInputG),
       {"p.html"},
       {},
       CrLf({"g ", "Gefunden: 1 Muster"}),
       0,
       "",
       OneInput("\t\f\x01" + kInputG, "g")},
      // The causes of 53 that the program finds after the copy failed.
      {"a directory",
       [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "seiten"); },
       {"seiten"},
       {},
       missing,
       53,
       "Hinweis: „seiten“ ist ein Verzeichnis, keine Seite; bitte den Namen einer Datei darin "
       "angeben, etwa „seiten/index.html“.\n",
       Files{}},
      {"a directory named with its slash",
       [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "seiten"); },
       {"seiten/"},
       {},
       missing,
       53,
       "Hinweis: „seiten/“ ist ein Verzeichnis, keine Seite; bitte den Namen einer Datei darin "
       "angeben, etwa „seiten/index.html“.\n",
       Files{}},
      {"several names",
       [](const ScratchDir& dir) {
         dir.Write("a.html", kInputG);
         dir.Write("b.html", kInputG);
       },
       {"a.html", "b.html"},
       {},
       missing,
       53,
       "Hinweis: FELDKORB nimmt genau einen Dateinamen, bekam aber 2 (die Shell macht etwa aus "
       "„*.html“ mehrere Namen) und suchte darum die Datei „a.html b.html“; für mehrere Seiten je "
       "einen Lauf starten, etwa mit examples/scan_folder.sh.\n",
       Files{}},
      {"a read-only working copy",
       [](const ScratchDir& dir) {
         dir.Write("p.html", kInputG);
         dir.Write("FELDKORB.INP", "alt\r\n");
         chmod((dir / "FELDKORB.INP").c_str(), 0444);
       },
       {"p.html"},
       {},
       missing,
       53,
       "Hinweis: Die Arbeitskopie „FELDKORB.INP“ hat kein Schreibrecht und wird darum nicht "
       "ersetzt; Abhilfe: „chmod u+w FELDKORB.INP“ oder die Datei löschen.\n",
       Files{{"FELDKORB.INP", "alt\r\n"}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    c.setUp(dir);
    const std::vector<std::string> before = dir.List();
    const auto run = RunFeldkorb(dir.path(), c.arguments, WithEnvironment(c.environment));
    EXPECT_EQ(MaskAddress(run.out), Banner() + c.out) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    if (c.files) {
      Files files = NewFiles(dir, before);
      // A working copy that was there is compared as well.
      for (const auto& [name, bytes] : *c.files) files.emplace(name, dir.Read(name));
      EXPECT_EQ(files, *c.files) << c.what;
    }
  }
}

// A directory that the user may not write: the copy fails there, and the
// hint names the directory, not the page, which is there.
TEST(HintsOfRuns, ADirectoryThatCannotBeWrittenIsNamed) {
  std::string whyNot;
  const auto account = UnprivilegedAccount(&whyNot);
  if (!account) GTEST_SKIP() << whyNot;
  ScratchDir dir;
  const std::string work = dir / "lesen";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  dir.Write("lesen/p.html", "<input name=\"a\">\r\n");
  GiveTo(*account, dir.path());
  ASSERT_EQ(chmod(work.c_str(), 0500), 0);
  const auto run = RunFeldkorbAs(*account, work, {"p.html"});
  ASSERT_EQ(chmod(work.c_str(), 0700), 0);
  char real[PATH_MAX];
  ASSERT_NE(realpath(work.c_str(), real), nullptr);

  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Datei nicht gefunden"));
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(run.err, "Hinweis: In das Verzeichnis „" + std::string(real) +
                         "“ darf FELDKORB nicht schreiben, so kann es dort weder die Arbeitskopie "
                         "FELDKORB.INP noch seine Dateien anlegen; bitte in einem beschreibbaren "
                         "Verzeichnis starten (die Seite darf woanders liegen).\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work),
                          std::filesystem::directory_iterator()),
            1)
      << "the run left a file";
}

// The interpreter that cannot be started is named, and so is where it came from.
TEST(HintsOfRuns, TheInterpreterThatCannotBeStartedIsNamed) {
  ScratchDir dir;
  dir.Write("p.html", "<input name=\"p\">\r\n");
  dir.Write("kein-programm", "nur Text\n");  // not executable
  const std::string refused = Banner() + Report("Unzulässiger Funktionsaufruf");
  for (const std::string& path : {dir / "fehlt", dir / "kein-programm"}) {
    const auto run = RunFeldkorb(dir.path(), {"p.html"}, WithEnvironment({"COMSPEC=" + path}));
    EXPECT_EQ(MaskAddress(run.out), refused) << path;
    EXPECT_EQ(run.status, 5) << path;
    EXPECT_EQ(run.err, "Hinweis: Der Befehlsinterpreter „" + path +
                           "“, den COMSPEC nennt, lässt sich nicht starten; ohne COMSPEC (unset "
                           "COMSPEC) nimmt FELDKORB seinen eigenen.\n");
  }

  // The program copied away from its own interpreter needs none without
  // COMSPEC: it copies the page itself.
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::copy_file(FELDKORB_BINARY, dir / "bin/feldkorb");
  const auto run = RunProgram(dir / "bin/feldkorb", dir.path(), {"p.html"});
  EXPECT_EQ(run.out, UndisturbedRun("<input name=\"p\">\r\n").run.out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

// What the program sees of a failed copy is told as the copy met it, not as
// the file system stands when the run has ended: here the directory named
// is replaced by a file while the run is held in its report (its standard
// output a full pipe), after the copy failed and before the hint.
TEST(HintsOfRuns, AFailedCopyIsToldAsTheCopyFoundItNotAsItIsAtTheEnd) {
  ScratchDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "seiten"));
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  // One page of pipe, filled but for the banner: the next write waits.
  constexpr int kPipeSize = 4096;
  if (fcntl(out[1], F_SETPIPE_SZ, kPipeSize) != kPipeSize) GTEST_SKIP() << "no pipe of one page";
  const std::string filler(kPipeSize - Banner().size(), 'x');
  ASSERT_EQ(write(out[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "COMSPEC=", 8) != 0) environment.emplace_back(*entry);
  }
  Command command({FELDKORB_BINARY, "seiten"}, std::move(environment));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0) _exit(125);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close_range(3, ~0U, 0);
    command.Exec(dir.path());
  }
  close(out[1]);
  close(err[1]);
  // Held once it writes to its full standard output.
  const std::string writing = std::to_string(SYS_write) + " 0x1 ";
  bool held = false;
  for (int look = 0; look < 2000 && !held; ++look) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string current;
    std::getline(syscall, current);
    held = current.starts_with(writing);
    if (!held) usleep(5000);
  }
  if (held) {
    std::filesystem::remove(dir / "seiten");
    dir.Write("seiten", "<input name=\"a\">\r\n");
  }
  RunResult run;
  ReadUntilClosed(out[0], err[0], run);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(held) << "the run never waited on its standard output";

  EXPECT_EQ(ExitStatus(status), 53);
  EXPECT_EQ(MaskAddress(run.out), filler + Banner() + Report("Datei nicht gefunden"));
  EXPECT_EQ(run.err,
            "Hinweis: „seiten“ ist ein Verzeichnis, keine Seite; bitte den Namen einer Datei darin "
            "angeben, etwa „seiten/index.html“.\n");
}

}  // namespace
}  // namespace feldkorb::testing
