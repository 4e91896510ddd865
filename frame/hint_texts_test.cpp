/*
 * Runs HintText on notes filled in by hand and compares the whole returned line with the expected
 * German text, so one changed word or quotation mark fails a row. Each table row holds a function
 * that writes its causes into a fresh Notes, the exit status, and the line due for that pair; the
 * loop after each table does the call and the comparison. Rows share nothing but constant texts
 * and small fillers, so their order carries no meaning. A second table puts hostile bytes into
 * file names, and the last test checks GroupedCount directly, from zero to a negative number.
 */
#include "frame/hint_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "frame/errors.h"

namespace feldkorb {
namespace {

// The advice on LF line ends, the two ways it begins, and the full store.
const std::string kLineFeed =
    "Hinweis: Die Seite hat Zeilen, die nur mit LF enden; FELDKORB trennt Zeilen nur bei CR, ";
// Starts with a space because it follows a finished sentence. The doubled backslash in the source
// leaves one in the text, so the reader sees the two characters \r that sed needs, not a carriage
// return byte.
const std::string kConvert =
    " Abhilfe: die Seite vorher umwandeln, mit „unix2dos DATEI.html“ oder „sed 's/$/\\r/' "
    "DATEI.html > NEU.html“.";
// Built from kLineFeed and kConvert while the program starts. Constants of one source file are
// initialised in the order they are written, so both must stay above this line and the next text;
// moved below, they would be read before they are constructed.
const std::string kLineFeedEnd =
    kLineFeed + "so können Felder verbunden werden oder verloren gehen." + kConvert;
const std::string kLineFeedFailed =
    kLineFeed + "so werden die Zeilen zu lang, und Felder gehen verloren." + kConvert;
// Has no full stop, as two expected lines continue it differently: the long line goes on with ";
// oder die Zeile" and a second remedy, the full store just ends with ".".
const std::string kPrepare =
    "„examples/prepare_page.py SEITE.html NEU.html“ (im README beschrieben) schreibt jeden "
    "Feldtag auf eine eigene Zeile, jede Liste mit einer Wahl auf eine Zeile und bricht lange "
    "Zeilen zwischen den Tags um";
// The sentence appended to another hint when the store ran full. It has the numbers built in, so a
// row that expects it must set lineNumber to 1234 and lineLength to 512; the line number comes out
// grouped as 1.234.
const std::string kFullAt1234 =
    " Der Textspeicher lief in Zeile 1.234 über, die 512 Bytes lang ist.";
const std::string kGzip =
    "Hinweis: Die Seite ist keine Textseite, sondern mit gzip gepackt; Abhilfe: vorher "
    "entpacken, etwa mit „gzip -dc DATEI.html > NEU.html“.";
// Names the directory "/w", so each row that expects this text has to set directory to the same
// value.
const std::string kUnclaimed =
    "Hinweis: Das Dateisystem des Verzeichnisses „/w“ kennt keine Sperren, so lief FELDKORB dort "
    "unbelegt: ein gleichzeitiger zweiter Lauf hätte seine Dateien mischen können.";
const std::string kTwins =
    "Hinweis: Zu „page.html“ passen mehrere Dateien, die sich nur in Groß- und Kleinschreibung "
    "unterscheiden, keine genau so geschrieben; gelesen wurde „PAGE.HTML“.";
// The common tail of the three foreign-file rows. It begins in mid-sentence, after the reason that
// differs: a named owner, a numbered owner, or a second hard link.
const std::string kNotYours =
    " und ist darum nicht die Arbeitskopie, die dieser Lauf angelegt hat; FELDKORB liest sie "
    "nicht. Abhilfe: in einem eigenen Verzeichnis starten.";

// The encoding goes in twice, once as the finding and once as the argument of iconv -f, so the
// advised command fits the page. Plain UTF-16 lets iconv take the byte order from the mark; the LE
// and BE names state it for pages without one.
std::string Utf16(const std::string& encoding) {
  // The advised pipe converts first and adds the CR afterwards: sed on the raw page would put a
  // single byte among two-byte characters. Its pattern takes any CRs already at the end of the
  // line along, so both "a" and "a" with CR end with exactly one.
  return "Hinweis: Die Seite ist in " + encoding +
         " geschrieben (jedes zweite Byte NUL), FELDKORB liest nur Text mit einem Byte je "
         "Zeichen; Abhilfe: vorher umwandeln, mit „iconv -f " +
         encoding + " -t UTF-8 DATEI.html | sed 's/\\r*$/\\r/' > NEU.html“.";
}

// Sets the three values that belong together for a faulty file. The defaults suit the rows where
// neither the name nor the error number matters; an owner or a link count is added by the row
// itself after this call.
void Fault(Notes& notes, FileFault fault, const std::string& file = "FELDKORB.OUT", int error = 0) {
  notes.faultyFile = file;
  notes.fault = fault;
  notes.faultError = error;
}

// Sets only the fault and the name. Rows about several names or a foreign copy must also fill
// copyNames or copyOwner, since their text needs them.
void Copy(Notes& notes, CopyFault fault, const std::string& name) {
  notes.copyFault = fault;
  notes.copyName = name;
}

// Has the signature of Case::note, so a row can name it directly instead of wrapping it in a
// lambda; other rows call it next to a second cause to see which one wins. The names match those
// in kTwins.
void Twins(Notes& notes) {
  notes.typedName = "page.html";
  notes.takenName = "PAGE.HTML";
}

struct Case {
  const char* what;
  // Receives default-constructed notes and changes only what the row is about. What it leaves
  // alone keeps its default, and some rows depend on that, such as the interpreter row that leaves
  // fromComspec unset.
  std::function<void(Notes&)> note;
  int status;
  std::string line;  // "": no hint
};

// Every hint as its whole line, from the notes and the end alone; and which
// one wins where several causes meet.
TEST(HintText, EachNoteAndEndGiveTheirWholeLine) {
  // Many causes appear at least twice: with an end where their hint is due, and with one where the
  // same notes must give "". The second kind keeps a noted cause from being blamed for an end it
  // has nothing to do with.
  const std::vector<Case> cases = {
      {"nothing noted", [](Notes&) {}, kNormalEnd, ""},
      {"nothing noted, a failure", [](Notes&) {}, kStoreFull, ""},
      // The page's line ends.
      {"LF, normal end", [](Notes& n) { n.lineFeed = true; }, kNormalEnd, kLineFeedEnd},
      {"LF, refused call", [](Notes& n) { n.lineFeed = true; }, kIllegalCall, kLineFeedFailed},
      {"LF, full store",
       [](Notes& n) {
         n.lineFeed = true;
         n.lineNumber = 1234;
         n.lineLength = 512;
       },
       kStoreFull, kLineFeedFailed + kFullAt1234},
      {"LF, another end", [](Notes& n) { n.lineFeed = true; }, kInputPastEnd, ""},
      // What the page is.
      {"UTF-16 with a mark", [](Notes& n) { n.pageKind = PageKind::kUtf16Bom; }, kNormalEnd,
       Utf16("UTF-16")},
      {"UTF-16LE", [](Notes& n) { n.pageKind = PageKind::kUtf16Le; }, kIllegalCall,
       Utf16("UTF-16LE")},
      {"UTF-16BE", [](Notes& n) { n.pageKind = PageKind::kUtf16Be; }, kNormalEnd,
       Utf16("UTF-16BE")},
      {"gzip", [](Notes& n) { n.pageKind = PageKind::kGzip; }, kNormalEnd, kGzip},
      {"ZIP", [](Notes& n) { n.pageKind = PageKind::kZip; }, kNormalEnd,
       "Hinweis: Die Seite ist keine Textseite, sondern ein ZIP-Archiv; Abhilfe: die HTML-Datei "
       "vorher auspacken, etwa mit „unzip DATEI“."},
      {"PDF", [](Notes& n) { n.pageKind = PageKind::kPdf; }, kNormalEnd,
       "Hinweis: Die Seite ist keine Textseite, sondern ein PDF-Dokument; FELDKORB liest nur "
       "HTML-Seiten."},
      {"binary", [](Notes& n) { n.pageKind = PageKind::kBinary; }, kNormalEnd,
       "Hinweis: Die Seite ist keine Textseite: ihr Anfang besteht größtenteils aus NUL- und "
       "Steuerbytes; FELDKORB liest nur HTML-Seiten."},
      {"gzip before LF, full store",
       [](Notes& n) {
         // Both causes are noted, and only the page's kind is reported: converting line ends would
         // not help a packed page. The sentence on the full store is still appended, as it goes
         // with the end and not with the cause.
         n.pageKind = PageKind::kGzip;
         n.lineFeed = true;
         n.lineNumber = 1234;
         n.lineLength = 512;
       },
       kStoreFull, kGzip + kFullAt1234},
      {"gzip, another end", [](Notes& n) { n.pageKind = PageKind::kGzip; }, kDiskFull, ""},
      // The line in hand when the store ran full: a quarter of the store is
      // a long line.
      {"long line",
       [](Notes& n) {
         // The smallest length that counts as long: 60170 / 4 is 15042 in whole numbers. The next
         // row is one byte shorter and gets the other text, so the two together fix the limit from
         // both sides.
         n.lineNumber = 3;
         n.lineLength = 15042;
       },
       kStoreFull,
       "Hinweis: Zeile 3 der Seite ist 15.042 Bytes lang; der Textspeicher fasst 60.170 Bytes für "
       "alle Texte und 32.767 für einen, und eine Zeile muss mehrmals hineinpassen. Abhilfe: " +
           kPrepare + "; oder die Zeile in der Seite umbrechen (mit CR LF), etwa vor jedem „<“."},
      {"full store",
       [](Notes& n) {
         // At 15041 bytes the line is just under a quarter of the store, so its length is no
         // longer named as the cause. The text explains instead how a tag spread over many lines
         // fills the store.
         n.lineNumber = 283;
         n.lineLength = 15041;
       },
       kStoreFull,
       "Hinweis: Der Textspeicher (60.170 Bytes für alle Texte) lief in Zeile 283 der Seite über, "
       "die 15.041 Bytes lang ist: ein Feldtag wird beim Zerlegen mehrmals gehalten, und einer, "
       "der über viele Zeilen läuft (etwa eine lange Liste von Optionen), ganz. Abhilfe: " +
           kPrepare + "."},
      {"line in hand, normal end",
       [](Notes& n) {
         // Well past the quarter, yet no hint: a long line that was read without filling the store
         // did no harm, so the length matters only together with kStoreFull.
         n.lineNumber = 3;
         n.lineLength = 20000;
       },
       kNormalEnd, ""},
      // Tags that no start pattern took.
      {"one untaken tag", [](Notes& n) { n.untakenTags = 1; }, kNormalEnd,
       "Hinweis: 1 Feldtag (<input, <select, <textarea) wurde nicht als Feld erkannt: FELDKORB "
       "findet ein Feld nur, wenn „name“ gleich nach dem Tagnamen steht, so wird <input "
       "type=\"text\" name=\"q\"> nicht gefunden. Abhilfe: „examples/prepare_page.py SEITE.html "
       "NEU.html“ schreibt jeden Feldtag mit name zuerst (im README beschrieben)."},
      {"many untaken tags", [](Notes& n) { n.untakenTags = 1234; }, kNormalEnd,
       "Hinweis: 1.234 Feldtags (<input, <select, <textarea) wurden nicht als Feld erkannt: "
       "FELDKORB findet ein Feld nur, wenn „name“ gleich nach dem Tagnamen steht, so wird <input "
       "type=\"text\" name=\"q\"> nicht gefunden. Abhilfe: „examples/prepare_page.py SEITE.html "
       "NEU.html“ schreibt jeden Feldtag mit name zuerst (im README beschrieben)."},
      {"LF before untaken tags",
       [](Notes& n) {
         // Both hints fit a normal end. The LF advice wins alone, and the two untaken tags are not
         // mentioned.
         n.lineFeed = true;
         n.untakenTags = 2;
       },
       kNormalEnd, kLineFeedEnd},
      {"untaken tags, full store", [](Notes& n) { n.untakenTags = 2; }, kStoreFull, ""},
      // The shell.
      {"long command",
       [](Notes& n) {
         // The text gives the excess as well as both lengths: 130 - 124 = 6 characters to save.
         // lineFeed is set too, and would give its own hint at this status, so the row also shows
         // that the shell's cause goes first.
         n.commandLength = 130;
         n.commandLimit = 124;
         n.lineFeed = true;
       },
       kIllegalCall,
       "Hinweis: Der Kopierbefehl wäre 130 Zeichen lang, erlaubt sind 124; bitte einen um 6 "
       "Zeichen kürzeren oder einen relativen Dateinamen angeben (etwa im Verzeichnis der Seite "
       "starten)."},
      {"relative COMSPEC",
       [](Notes& n) {
         // Gets its own text although no failed start is noted: interpreterFailed stays unset,
         // because an interpreter without an absolute path is not started at all.
         n.relativeComspec = true;
         n.interpreter = "cmd";
       },
       kIllegalCall,
       "Hinweis: COMSPEC nennt den Befehlsinterpreter „cmd“ ohne absoluten Pfad; FELDKORB startet "
       "ihn nicht (er würde im aktuellen Verzeichnis gesucht). Abhilfe: COMSPEC mit absolutem "
       "Pfad setzen oder entfernen (unset COMSPEC)."},
      {"too many open files",
       [](Notes& n) {
         // Two notes describe the same failed start. The lack of file handles has to win, since
         // blaming the interpreter's path would send the user after an installation fault that is
         // not there.
         n.filesExhausted = true;
         n.interpreterFailed = true;
         n.interpreter = "/x/command";
       },
       kIllegalCall,
       "Hinweis: Der Befehlsinterpreter ließ sich nicht starten, weil zu viele Dateien offen sind "
       "(EMFILE); Abhilfe: die Grenze erhöhen (ulimit -n) oder weniger Dateien offen halten."},
      {"own interpreter",
       [](Notes& n) {
         // With fromComspec unset the interpreter is FELDKORB's own, so the advice is about the
         // installation. The next row sets it, and the same failure then leads to the advice to
         // unset COMSPEC. lineFeed again loses to the shell's cause.
         n.interpreterFailed = true;
         n.interpreter = "/x/command";
         n.lineFeed = true;
       },
       kIllegalCall,
       "Hinweis: Der Befehlsinterpreter „/x/command“ lässt sich nicht starten; FELDKORB sucht ihn "
       "von seinem eigenen Verzeichnis aus in ../libexec/feldkorb/command, beide müssen zusammen "
       "installiert sein."},
      {"COMSPEC's interpreter",
       [](Notes& n) {
         n.interpreterFailed = true;
         n.interpreter = "/bin/cmd";
         n.fromComspec = true;
       },
       kIllegalCall,
       "Hinweis: Der Befehlsinterpreter „/bin/cmd“, den COMSPEC nennt, lässt sich nicht starten; "
       "ohne COMSPEC (unset COMSPEC) nimmt FELDKORB seinen eigenen."},
      {"interpreter, another end",
       [](Notes& n) {
         // The same notes as for the own interpreter, without the LF lines, but another status: no
         // hint, because this end did not come from starting the shell.
         n.interpreterFailed = true;
         n.interpreter = "/x/command";
       },
       kOutOfMemory, ""},
      // The copy.
      {"dash", [](Notes& n) { n.copyFault = CopyFault::kDashName; }, kFileNotFound,
       "Hinweis: FELDKORB hat keine Optionen; alles nach dem Programmnamen ist der Name der "
       "Seite. Aufruf: feldkorb DATEI.html"},
      {"several names",
       [](Notes& n) {
         // The name is all the words joined by spaces, the way it was looked for as one file. The
         // count is noted apart because it cannot be had from that string: a single name may
         // contain spaces too.
         Copy(n, CopyFault::kSeveralNames, "a.html b.html c.html");
         n.copyNames = 3;
       },
       kFileNotFound,
       "Hinweis: FELDKORB nimmt genau einen Dateinamen, bekam aber 3 (die Shell macht etwa aus "
       "„*.html“ mehrere Namen) und suchte darum die Datei „a.html b.html c.html“; für mehrere "
       "Seiten je einen Lauf starten, etwa mit examples/scan_folder.sh."},
      {"directory", [](Notes& n) { Copy(n, CopyFault::kDirectory, "seiten"); }, kFileNotFound,
       "Hinweis: „seiten“ ist ein Verzeichnis, keine Seite; bitte den Namen einer Datei darin "
       "angeben, etwa „seiten/index.html“."},
      {"directory with a slash", [](Notes& n) { Copy(n, CopyFault::kDirectory, "seiten/"); },
       kFileNotFound,
       "Hinweis: „seiten/“ ist ein Verzeichnis, keine Seite; bitte den Namen einer Datei darin "
       "angeben, etwa „seiten/index.html“."},
      {"directory not writable",
       [](Notes& n) { Copy(n, CopyFault::kUnwritableDirectory, "/srv/nur lesen"); }, kFileNotFound,
       "Hinweis: In das Verzeichnis „/srv/nur lesen“ darf FELDKORB nicht schreiben, so kann es "
       "dort weder die Arbeitskopie FELDKORB.INP noch seine Dateien anlegen; bitte in einem "
       "beschreibbaren Verzeichnis starten (die Seite darf woanders liegen)."},
      {"too many open files for the copy",
       [](Notes& n) { Copy(n, CopyFault::kFilesExhausted, ""); }, kFileNotFound,
       "Hinweis: Die Seite ließ sich nicht kopieren, weil zu viele Dateien offen sind (EMFILE); "
       "Abhilfe: die Grenze erhöhen (ulimit -n) oder weniger Dateien offen halten."},
      {"working copy read-only",
       [](Notes& n) { Copy(n, CopyFault::kReadOnlyCopy, "feldkorb.inp"); }, kFileNotFound,
       "Hinweis: Die Arbeitskopie „feldkorb.inp“ hat kein Schreibrecht und wird darum nicht "
       "ersetzt; Abhilfe: „chmod u+w feldkorb.inp“ oder die Datei löschen."},
      {"working copy of a named user",
       [](Notes& n) {
         // The owner is a number with a name. When the name is there, the line shows only "bert"
         // and leaves 1001 out.
         Copy(n, CopyFault::kForeignCopy, "FELDKORB.INP");
         n.copyOwner = {1001, "bert"};
       },
       kFileNotFound,
       "Hinweis: Die Arbeitskopie „FELDKORB.INP“ gehört dem Benutzer bert und darf hier nicht "
       "ersetzt werden; Abhilfe: in einem eigenen Verzeichnis starten."},
      {"working copy of a user without a name",
       [](Notes& n) {
         Copy(n, CopyFault::kForeignCopy, "FELDKORB.INP");
         // An empty name makes the line fall back to the number. It is written 1001, not 1.001:
         // user numbers, like process and error numbers here, are identifiers and do not go
         // through the grouping used for counts.
         n.copyOwner = {1001, ""};
       },
       kFileNotFound,
       "Hinweis: Die Arbeitskopie „FELDKORB.INP“ gehört dem Benutzer mit der Nummer 1001 und darf "
       "hier nicht ersetzt werden; Abhilfe: in einem eigenen Verzeichnis starten."},
      {"copy, nothing seen", [](Notes&) {}, kFileNotFound, ""},
      {"directory, another end", [](Notes& n) { Copy(n, CopyFault::kDirectory, "seiten"); },
       kPathFileAccess, ""},
      // The file behind a 75.
      {"read-only", [](Notes& n) { Fault(n, FileFault::kReadOnly); }, kPathFileAccess,
       "Hinweis: „FELDKORB.OUT“ ist schreibgeschützt (kein Schreibrecht gesetzt) und wird nicht "
       "ersetzt; Abhilfe: chmod u+w oder die Datei entfernen."},
      {"not removable", [](Notes& n) { Fault(n, FileFault::kNotRemovable, "FELDKORB.OUT", EPERM); },
       kPathFileAccess,
       "Hinweis: „FELDKORB.OUT“ darf hier nicht entfernt werden (sie gehört einem anderen "
       "Benutzer, oder das Verzeichnis ist nicht beschreibbar); FELDKORB legt jede Ausgabedatei "
       "neu an. Abhilfe: in einem eigenen Verzeichnis starten."},
      {"a directory", [](Notes& n) { Fault(n, FileFault::kDirectory); }, kPathFileAccess,
       "Hinweis: „FELDKORB.OUT“ ist ein Verzeichnis; FELDKORB braucht an dieser Stelle eine "
       "Datei."},
      {"not regular", [](Notes& n) { Fault(n, FileFault::kNotRegular); }, kPathFileAccess,
       "Hinweis: „FELDKORB.OUT“ ist keine gewöhnliche Datei (ein Link, eine FIFO, ein Gerät oder "
       "ein Socket); FELDKORB liest und schreibt nur gewöhnliche Dateien, die es selbst angelegt "
       "hat."},
      {"changed", [](Notes& n) { Fault(n, FileFault::kChanged); }, kPathFileAccess,
       "Hinweis: „FELDKORB.OUT“ wurde beim Anlegen von einem anderen Prozess neu angelegt; "
       "FELDKORB schreibt nicht hinein. Abhilfe: in einem eigenen Verzeichnis starten."},
      {"no access", [](Notes& n) { Fault(n, FileFault::kNoAccess, "FELDKORB.INP", EACCES); },
       kPathFileAccess,
       "Hinweis: Auf „FELDKORB.INP“ verweigert das System den Zugriff (EACCES); das Verzeichnis "
       "ist nicht beschreibbar oder die Datei nicht lesbar."},
      {"foreign, a named user",
       [](Notes& n) {
         // The same fallback from name to number as for the working copy, but through faultOwner,
         // which belongs to the faulty file and the path access end.
         Fault(n, FileFault::kForeign, "FELDKORB.INP");
         n.faultOwner = Owner{1001, "bert"};
       },
       kPathFileAccess, "Hinweis: „FELDKORB.INP“ gehört dem Benutzer bert" + kNotYours},
      {"foreign, a user without a name",
       [](Notes& n) {
         Fault(n, FileFault::kForeign, "FELDKORB.INP");
         n.faultOwner = Owner{1001, ""};
       },
       kPathFileAccess,
       "Hinweis: „FELDKORB.INP“ gehört dem Benutzer mit der Nummer 1001" + kNotYours},
      {"foreign, the run's own with two names",
       [](Notes& n) {
         // The same fault value as in the two rows above, but with no owner noted: here the link
         // count supplies the reason. A file with a second hard link is refused even when it
         // belongs to the user.
         Fault(n, FileFault::kForeign, "FELDKORB.INP");
         n.faultLinks = 2;
       },
       kPathFileAccess, "Hinweis: „FELDKORB.INP“ hat 2 Namen (harte Links)" + kNotYours},
      {"the run's own file", [](Notes& n) { Fault(n, FileFault::kRunsOwn, "feldkorb.out"); },
       kPathFileAccess,
       "Hinweis: Die Seite „feldkorb.out“ ist eine der Dateien, die FELDKORB selbst schreibt, und "
       "würde überschrieben; bitte die Seite vorher umbenennen oder an einen anderen Ort "
       "kopieren."},
      {"system", [](Notes& n) { Fault(n, FileFault::kSystem, "FELDKORB.VGG", EIO); },
       kPathFileAccess, "Hinweis: Bei „FELDKORB.VGG“ meldet das System den Fehler EIO."},
      {"system, a number without a name",
       [](Notes& n) { Fault(n, FileFault::kSystem, "FELDKORB.VGG", 4000); }, kPathFileAccess,
       "Hinweis: Bei „FELDKORB.VGG“ meldet das System den Fehler Nummer 4000."},
      {"75, no file known", [](Notes&) {}, kPathFileAccess, ""},
      {"read-only, another end", [](Notes& n) { Fault(n, FileFault::kReadOnly); }, kDiskFull, ""},
      // The console.
      {"console lost", [](Notes& n) { n.consoleError = EIO; }, kDiskFull,
       "Hinweis: Der Konsolentext ließ sich nicht auf die Standardausgabe schreiben (EIO); die "
       "Dateien sind geschrieben, der Text auf der Konsole fehlt."},
      {"medium full, console written", [](Notes&) {}, kDiskFull, ""},
      // The claim of the directory.
      {"held by a run",
       [](Notes& n) {
         n.claim = Notes::Claim::kHeld;
         n.directory = "/w";
         // Filled by position, so a change in the order of the holder's fields has to be followed
         // here. The line shows the process 4711 and the name anna; the number 1000 does not
         // appear, as a name is known.
         n.holder = {true, 4711, 1000, "anna", "feldkorb", true};
       },
       kPermissionDenied,
       "Hinweis: Im Verzeichnis „/w“ arbeitet schon ein anderer Lauf von FELDKORB (Prozess 4711, "
       "Benutzer anna); bitte warten, bis er endet, oder in einem anderen Verzeichnis arbeiten."},
      {"not readable",
       [](Notes& n) {
         n.claim = Notes::Claim::kNotOpened;
         n.directory = "/w";
         // Only this flag separates the row from the next one. With it the line names the missing
         // right and advises chmod; without it the cause is unknown, so the line says no more than
         // that the directory cannot be opened.
         n.noReadPermission = true;
       },
       kPermissionDenied,
       "Hinweis: Das Verzeichnis „/w“ lässt sich nicht lesen (kein Leserecht), so kann FELDKORB es "
       "nicht für seinen Lauf belegen und arbeitet dort nicht; Abhilfe: Leserecht geben (chmod u+r "
       ".) oder in einem anderen Verzeichnis arbeiten."},
      {"not opened",
       [](Notes& n) {
         n.claim = Notes::Claim::kNotOpened;
         n.directory = "/w";
       },
       kPermissionDenied,
       "Hinweis: Das Verzeichnis „/w“ lässt sich nicht öffnen, so kann FELDKORB es nicht für "
       "seinen Lauf belegen und arbeitet dort nicht."},
      {"claimed, a protected medium", [](Notes&) {}, kPermissionDenied, ""},
      {"unclaimed, normal end",
       [](Notes& n) {
         n.claim = Notes::Claim::kUnclaimed;
         n.directory = "/w";
       },
       kNormalEnd, kUnclaimed},
      {"unclaimed, after the hint of the end",
       [](Notes& n) {
         // The untaken tags have a hint only at a normal end, and this end is a full store with no
         // line noted. Nothing of the end's own fits, so the choice falls through to the unclaimed
         // run.
         n.claim = Notes::Claim::kUnclaimed;
         n.directory = "/w";
         n.untakenTags = 1234;
       },
       kStoreFull, kUnclaimed},
      {"unclaimed before twins",
       [](Notes& n) {
         // Neither note depends on the end, and this end has no hint of its own, so the row shows
         // the order between the two: the risk of mixed files comes before the choice of page.
         n.claim = Notes::Claim::kUnclaimed;
         n.directory = "/w";
         Twins(n);
       },
       kInputPastEnd, kUnclaimed},
      // The page taken among case twins, at any end without its own hint.
      {"twins", Twins, kNormalEnd, kTwins},
      {"twins, a break", Twins, 130, kTwins},
      {"twins after the end's own cause",
       [](Notes& n) {
         // The twins are dropped, not appended: the result is one hint, and the cause of the end
         // takes it.
         Twins(n);
         n.pageKind = PageKind::kGzip;
       },
       kNormalEnd, kGzip},
  };
  for (const Case& c : cases) {
    // New for each row, so that nothing noted by one row reaches the next. EXPECT_EQ carries on
    // after a mismatch, and one run therefore lists every failing row by its label and status.
    Notes notes;
    c.note(notes);
    EXPECT_EQ(HintText(notes, c.status), c.line) << c.what << ", status " << c.status;
  }
}

// A name may hold any byte: the line shows the controls and broken UTF-8 as
// stand-ins, even where a name's broken character ends just before a
// quotation mark of the text, and the text's own characters pass.
TEST(HintText, NamesShowControlsAsStandInsAndTheTextStaysWhole) {
  // One "?" stands for one control or one broken sequence, not for the text around it. In the
  // first row only ESC and DEL are replaced, and "[2J" stays as harmless print. In the second,
  // \xc3 opens a two-byte character that never comes; the closing quotation mark after it must not
  // be swallowed as its rest.
  const std::vector<Case> cases = {
      {"ESC and DEL", [](Notes& n) { Fault(n, FileFault::kDirectory, "a\033[2Jb\x7f"); },
       kPathFileAccess,
       "Hinweis: „a?[2Jb?“ ist ein Verzeichnis; FELDKORB braucht an dieser Stelle eine Datei."},
      {"cut short before the quote", [](Notes& n) { Fault(n, FileFault::kDirectory, "gr\xc3"); },
       kPathFileAccess,
       "Hinweis: „gr?“ ist ein Verzeichnis; FELDKORB braucht an dieser Stelle eine Datei."},
      {"a stray byte after the quote",
       [](Notes& n) {
         // \x9c can only continue a character, but the opening quotation mark before it is already
         // complete with its own three bytes. The byte therefore belongs to nothing and becomes
         // one "?", while the mark stays whole.
         Fault(n, FileFault::kDirectory,
               "\x9c"
               "x");
       },
       kPathFileAccess,
       "Hinweis: „?x“ ist ein Verzeichnis; FELDKORB braucht an dieser Stelle eine Datei."},
      {"C1 as UTF-8 in a directory",
       [](Notes& n) {
         // \xc2\x9b is well-formed UTF-8 for the control U+009B, which some terminals treat like
         // ESC [, so checking the form alone would let it pass. Two bytes give one "?", in both
         // places where the line repeats the name. The literal is split because a hex escape takes
         // every hex digit that follows and would draw in the "1".
         Copy(n, CopyFault::kDirectory,
              "s\xc2\x9b"
              "1m");
       },
       kFileNotFound,
       "Hinweis: „s?1m“ ist ein Verzeichnis, keine Seite; bitte den Namen einer Datei darin "
       "angeben, etwa „s?1m/index.html“."},
      {"well-formed characters",
       [](Notes& n) { Copy(n, CopyFault::kReadOnlyCopy, "Feldkörbe/\xe2\x82\xac"); }, kFileNotFound,
       "Hinweis: Die Arbeitskopie „Feldkörbe/€“ hat kein Schreibrecht und wird darum nicht "
       "ersetzt; Abhilfe: „chmod u+w Feldkörbe/€“ oder die Datei löschen."},
  };
  for (const Case& c : cases) {
    Notes notes;
    c.note(notes);
    EXPECT_EQ(HintText(notes, c.status), c.line) << c.what;
  }
}

// Groups are counted from the right, so the first may be shorter: 1234567 gives 1, 234 and 567.
// The values 999 and 1000 lie on either side of the first dot.
TEST(HintText, CountsAreGroupedByThousands) {
  EXPECT_EQ(GroupedCount(0), "0");
  EXPECT_EQ(GroupedCount(999), "999");
  EXPECT_EQ(GroupedCount(1000), "1.000");
  EXPECT_EQ(GroupedCount(60170), "60.170");
  EXPECT_EQ(GroupedCount(1234567), "1.234.567");
  // The sign is no digit and takes no part in the grouping: 32768 becomes 32.768, and the minus
  // goes in front.
  EXPECT_EQ(GroupedCount(-32768), "-32.768");
}

}  // namespace
}  // namespace feldkorb
