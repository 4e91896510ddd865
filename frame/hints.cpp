#include "frame/hints.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame/failure.h"
#include "frame/names.h"
#include "frame/standins.h"
#include "frame/tail.h"
#include "frame/text.h"
#include "frame/users.h"

namespace feldkorb {
namespace {

struct Notes {
  bool lineFeed = false;
  bool dashName = false;
  int commandLength = 0;  // 0: no command was refused
  int commandLimit = 0;
  bool interpreterFailed = false;
  std::string interpreter;
  bool fromComspec = false;
  bool relativeComspec = false;
  bool filesExhausted = false;  // when the interpreter was to start
  std::string faultyFile;       // the file behind a 75, if known
  FileFault fault = FileFault::kSystem;
  int faultError = 0;
  long faultOwner = -1;  // kForeign: the file's owner
  unsigned long faultLinks = 1;
  int consoleError = 0;   // 0: every console write went through
  std::string typedName;  // "": no page was taken among twins
  std::string takenName;
  // A failed copy: the cause the program found, already as its hint.
  std::string copyHint;
  // The claim of the directory.
  enum class Claim { kTaken, kHeld, kNotOpened, kUnclaimed } claim = Claim::kTaken;
  std::string directory;
  ClaimHolder holder;
  bool noReadPermission = false;
  std::string firstBytes;
  unsigned long lineNumber = 0;  // 0: no line in hand
  std::size_t lineLength = 0;
  long long untakenTags = 0;
};
Notes notes;
std::vector<std::string> arguments;

int hintOutput = STDERR_FILENO;

// A name from the environment, the file system or the process list may hold
// any byte; none of them reaches a terminal as a control, whether standard
// error is one or not, so a hint reads the same everywhere.
std::string Shown(std::string_view bytes) { return TerminalSafe(bytes); }

// The status of a normal end; every other status a hint speaks of is an
// Error.
constexpr int kNormalEnd = 0;

constexpr std::string_view kConvert =
    " Abhilfe: die Seite vorher umwandeln, mit „unix2dos DATEI.html“ oder "
    "„sed 's/$/\\r/' DATEI.html > NEU.html“.";

std::string LineFeedHint(int status) {
  std::string hint =
      "Hinweis: Die Seite hat Zeilen, die nur mit LF enden; FELDKORB trennt Zeilen nur bei CR, ";
  hint += status == kNormalEnd ? "so können Felder verbunden werden oder verloren gehen."
                      : "so werden die Zeilen zu lang, und Felder gehen verloren.";
  return hint += kConvert;
}

std::string LongCommandHint(int length, int limit) {
  return "Hinweis: Der Kopierbefehl wäre " + std::to_string(length) +
         " Zeichen lang, erlaubt sind " + std::to_string(limit) + "; bitte einen um " +
         std::to_string(length - limit) +
         " Zeichen kürzeren oder einen relativen Dateinamen angeben (etwa im Verzeichnis der "
         "Seite starten).";
}

std::string InterpreterHint(const Notes& noted) {
  std::string hint = "Hinweis: Der Befehlsinterpreter „" + Shown(noted.interpreter) + "“";
  if (noted.fromComspec) {
    return hint +=
           ", den COMSPEC nennt, lässt sich nicht starten; ohne COMSPEC (unset COMSPEC) "
           "nimmt FELDKORB seinen eigenen.";
  }
  return hint +=
         " lässt sich nicht starten; FELDKORB sucht ihn von seinem eigenen Verzeichnis "
         "aus in ../libexec/feldkorb/command, beide müssen zusammen installiert sein.";
}

// The system's name of an error number (EACCES), or its number.
std::string ErrorName(int error) {
  const char* name = strerrorname_np(error);
  return name ? name : "Fehler " + std::to_string(error);
}

// "dem Benutzer NAME" for `uid`, or its number where it has no name.
std::string UserText(long uid) {
  const std::string name = UserName(uid);
  return "dem Benutzer " + (name.empty() ? "mit der Nummer " + std::to_string(uid) : Shown(name));
}

std::string FileFaultHint(const Notes& noted) {
  const std::string file = "„" + Shown(noted.faultyFile) + "“";
  switch (noted.fault) {
    case FileFault::kReadOnly:
      return "Hinweis: " + file +
             " ist schreibgeschützt (kein Schreibrecht gesetzt) und wird nicht ersetzt; "
             "Abhilfe: chmod u+w oder die Datei entfernen.";
    case FileFault::kNotRemovable:
      return "Hinweis: " + file +
             " darf hier nicht entfernt werden (sie gehört einem anderen Benutzer, oder das "
             "Verzeichnis ist nicht beschreibbar); FELDKORB legt jede Ausgabedatei neu an. "
             "Abhilfe: in einem eigenen Verzeichnis starten.";
    case FileFault::kDirectory:
      return "Hinweis: " + file +
             " ist ein Verzeichnis; FELDKORB braucht an dieser Stelle eine "
             "Datei.";
    case FileFault::kNotRegular:
      return "Hinweis: " + file +
             " ist keine gewöhnliche Datei (ein Link, eine FIFO, ein Gerät oder ein Socket); "
             "FELDKORB liest und schreibt nur gewöhnliche Dateien, die es selbst angelegt hat.";
    case FileFault::kChanged:
      return "Hinweis: " + file +
             " wurde beim Anlegen von einem anderen Prozess neu angelegt; FELDKORB schreibt "
             "nicht hinein. Abhilfe: in einem eigenen Verzeichnis starten.";
    case FileFault::kNoAccess:
      return "Hinweis: Auf " + file + " verweigert das System den Zugriff (" +
             ErrorName(noted.faultError) +
             "); das Verzeichnis ist nicht beschreibbar oder "
             "die Datei nicht lesbar.";
    case FileFault::kForeign:
      return "Hinweis: " + file +
             (noted.faultOwner != static_cast<long>(geteuid())
                  ? " gehört " + UserText(noted.faultOwner)
                  : " hat " + std::to_string(noted.faultLinks) + " Namen (harte Links)") +
             " und ist darum nicht die Arbeitskopie, die dieser Lauf angelegt hat; FELDKORB "
             "liest sie nicht. Abhilfe: in einem eigenen Verzeichnis starten.";
    case FileFault::kRunsOwn:
      return "Hinweis: Die Seite " + file +
             " ist eine der Dateien, die FELDKORB selbst schreibt, und würde überschrieben; "
             "bitte die Seite vorher umbenennen oder an einen anderen Ort kopieren.";
    case FileFault::kSystem:
      break;
  }
  return "Hinweis: Bei " + file + " meldet das System den Fehler " + ErrorName(noted.faultError) +
         ".";
}

std::string TwinHint(const Notes& noted) {
  if (noted.typedName.empty()) return "";
  return "Hinweis: Zu „" + Shown(noted.typedName) +
         "“ passen mehrere Dateien, die sich nur in Groß- und Kleinschreibung unterscheiden, "
         "keine genau so geschrieben; gelesen wurde „" +
         Shown(noted.takenName) + "“.";
}

// The causes of a failed copy that the program can see itself, after the
// interpreter has failed: the name is no page, or the copy could not write.
std::string FailedCopyHint(std::string_view fileName) {
  if (arguments.size() > 1) {
    // What was looked for: the names joined as the command tail joins them,
    // cut where it is cut.
    std::string joined;
    for (const std::string& argument : arguments) joined += (joined.empty() ? "" : " ") + argument;
    if (joined.size() > kTailLength - 1) joined.resize(kTailLength - 1);
    return "Hinweis: FELDKORB nimmt genau einen Dateinamen, bekam aber " +
           std::to_string(arguments.size()) +
           " (die Shell macht etwa aus „*.html“ mehrere Namen) und suchte darum die Datei „" +
           Shown(joined) +
           "“; für mehrere Seiten je einen Lauf starten, etwa mit examples/scan_folder.sh.";
  }
  const std::string source = ResolveName(fileName);
  struct stat status;
  if (stat(source.c_str(), &status) != 0) return "";
  if (S_ISDIR(status.st_mode)) {
    const std::string inside = source.ends_with('/') ? source : source + "/";
    return "Hinweis: „" + Shown(source) +
           "“ ist ein Verzeichnis, keine Seite; bitte den Namen einer Datei darin angeben, etwa "
           "„" +
           Shown(inside) + "index.html“.";
  }
  if (access(".", W_OK) != 0) {
    char directory[PATH_MAX];
    const std::string here = getcwd(directory, sizeof directory) ? directory : ".";
    return "Hinweis: In das Verzeichnis „" + Shown(here) +
           "“ darf FELDKORB nicht schreiben, so kann es dort weder die Arbeitskopie "
           "FELDKORB.INP noch seine Dateien anlegen; bitte in einem beschreibbaren Verzeichnis "
           "starten (die Seite darf woanders liegen).";
  }
  const std::string workingCopy = ResolveName("feldkorb.inp");
  struct stat copyStatus;
  if (lstat(workingCopy.c_str(), &copyStatus) == 0 && S_ISREG(copyStatus.st_mode) &&
      (copyStatus.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return "Hinweis: Die Arbeitskopie „" + Shown(workingCopy) +
           "“ hat kein Schreibrecht und wird darum nicht ersetzt; Abhilfe: „chmod u+w " +
           Shown(workingCopy) + "“ oder die Datei löschen.";
  }
  if (lstat(workingCopy.c_str(), &copyStatus) == 0 && copyStatus.st_uid != geteuid()) {
    return "Hinweis: Die Arbeitskopie „" + Shown(workingCopy) + "“ gehört " +
           UserText(copyStatus.st_uid) +
           " und darf hier nicht ersetzt werden; Abhilfe: in einem eigenen Verzeichnis "
           "starten.";
  }
  return "";
}

std::string ProcessText(const ClaimHolder& holder) {
  std::string text = "Prozess " + std::to_string(holder.pid);
  if (!holder.user.empty()) return text += ", Benutzer " + Shown(holder.user);
  if (holder.uid >= 0) return text += ", Benutzer " + std::to_string(holder.uid);
  return text;
}

constexpr std::string_view kWaitOrMove =
    "; bitte warten, bis er endet, oder in einem anderen Verzeichnis arbeiten.";

std::string ClaimHint(const Notes& noted) {
  const std::string directory = "„" + Shown(noted.directory) + "“";
  const ClaimHolder& holder = noted.holder;
  switch (noted.claim) {
    case Notes::Claim::kHeld:
      if (holder.pid > 0 && holder.feldkorb) {
        return "Hinweis: Im Verzeichnis " + directory +
               " arbeitet schon ein anderer Lauf von FELDKORB (" + ProcessText(holder) + ")" +
               std::string(kWaitOrMove);
      }
      if (holder.pid > 0 && !holder.program.empty()) {
        return "Hinweis: Das Verzeichnis " + directory +
               " hält kein Lauf von FELDKORB, sondern das Programm „" + Shown(holder.program) +
               "“ (" + ProcessText(holder) +
               ") mit einer Sperre (flock); solange es sie hält, arbeitet FELDKORB dort nicht.";
      }
      if (holder.pid > 0) {
        return "Hinweis: Das Verzeichnis " + directory + " hält ein anderer Prozess (" +
               ProcessText(holder) +
               "), wohl ein anderer Lauf von FELDKORB; welches Programm es ist, zeigt das System "
               "nicht" +
               std::string(kWaitOrMove);
      }
      // No number here: the one in the lock list may be of a process that
      // has ended or of one that has its number now.
      return "Hinweis: Das Verzeichnis " + directory +
             " hält ein anderer Prozess mit einer Sperre (flock), ein anderer Lauf von FELDKORB "
             "oder ein anderes Programm; welcher, zeigt das System nicht (etwa wenn er einem "
             "anderen Benutzer gehört)" +
             std::string(kWaitOrMove);
    case Notes::Claim::kNotOpened:
      if (noted.noReadPermission) {
        return "Hinweis: Das Verzeichnis " + directory +
               " lässt sich nicht lesen (kein Leserecht), so kann FELDKORB es nicht für seinen "
               "Lauf belegen und arbeitet dort nicht; Abhilfe: Leserecht geben (chmod u+r .) oder "
               "in einem anderen Verzeichnis arbeiten.";
      }
      return "Hinweis: Das Verzeichnis " + directory +
             " lässt sich nicht öffnen, so kann FELDKORB es nicht für seinen Lauf belegen und "
             "arbeitet dort nicht.";
    case Notes::Claim::kUnclaimed:
      return "Hinweis: Das Dateisystem des Verzeichnisses " + directory +
             " kennt keine Sperren, so lief FELDKORB dort unbelegt: ein gleichzeitiger zweiter "
             "Lauf hätte seine Dateien mischen können.";
    case Notes::Claim::kTaken:
      break;
  }
  return "";
}

// A page that is no text of one byte per character: its own advice in place
// of the LF hint, whose advice would not help.
std::string PageKindHint(std::string_view firstBytes) {
  std::string encoding;
  switch (KindOfPage(firstBytes)) {
    case PageKind::kText:
      return "";
    case PageKind::kUtf16Bom:
      encoding = "UTF-16";
      break;
    case PageKind::kUtf16Le:
      encoding = "UTF-16LE";
      break;
    case PageKind::kUtf16Be:
      encoding = "UTF-16BE";
      break;
    case PageKind::kGzip:
      return "Hinweis: Die Seite ist keine Textseite, sondern mit gzip gepackt; Abhilfe: vorher "
             "entpacken, etwa mit „gzip -dc DATEI.html > NEU.html“.";
    case PageKind::kZip:
      return "Hinweis: Die Seite ist keine Textseite, sondern ein ZIP-Archiv; Abhilfe: die "
             "HTML-Datei vorher auspacken, etwa mit „unzip DATEI“.";
    case PageKind::kPdf:
      return "Hinweis: Die Seite ist keine Textseite, sondern ein PDF-Dokument; FELDKORB liest "
             "nur HTML-Seiten.";
    case PageKind::kBinary:
      return "Hinweis: Die Seite ist keine Textseite: ihr Anfang besteht größtenteils aus NUL- "
             "und Steuerbytes; FELDKORB liest nur HTML-Seiten.";
  }
  return "Hinweis: Die Seite ist in " + encoding +
         " geschrieben (jedes zweite Byte NUL), FELDKORB liest nur Text mit einem Byte je "
         "Zeichen; Abhilfe: vorher umwandeln, mit „iconv -f " +
         encoding + " -t UTF-8 DATEI.html | sed 's/\\r*$/\\r/' > NEU.html“.";
}

// A line that takes a quarter of the store: the steps hold it three times
// beside the channels, so such a line ends the run by itself, or nearly.
constexpr std::size_t kLongLine = kStoreSize / 4;

constexpr std::string_view kPrepare =
    "„examples/prepare_page.py SEITE.html NEU.html“ (im README beschrieben) schreibt jeden "
    "Feldtag auf eine eigene Zeile, jede Liste mit einer Wahl auf eine Zeile und bricht lange "
    "Zeilen zwischen den Tags um";

std::string LongLineHint(const Notes& noted) {
  return "Hinweis: Zeile " + GroupedCount(static_cast<long long>(noted.lineNumber)) +
         " der Seite ist " + GroupedCount(static_cast<long long>(noted.lineLength)) +
         " Bytes lang; der Textspeicher fasst " + GroupedCount(kStoreSize) +
         " Bytes für alle Texte und " + GroupedCount(kMaxTextLength) +
         " für einen, und eine Zeile muss mehrmals hineinpassen. Abhilfe: " +
         std::string(kPrepare) +
         "; oder die Zeile in der Seite umbrechen (mit CR LF), etwa vor "
         "jedem „<“.";
}

// A full store where the line in hand is not long by itself: a field tag
// is held several times while it is cut, and one gathered over many lines
// (a long list of options) is held whole.
std::string FullStoreHint(const Notes& noted) {
  return "Hinweis: Der Textspeicher (" + GroupedCount(kStoreSize) +
         " Bytes für alle Texte) lief in Zeile " +
         GroupedCount(static_cast<long long>(noted.lineNumber)) + " der Seite über, die " +
         GroupedCount(static_cast<long long>(noted.lineLength)) +
         " Bytes lang ist: ein Feldtag wird beim Zerlegen mehrmals gehalten, und einer, der über "
         "viele Zeilen läuft (etwa eine lange Liste von Optionen), ganz. Abhilfe: " +
         std::string(kPrepare) + ".";
}

// The line where the store ran full, for a hint of another cause at 14.
std::string FullStoreLine(const Notes& noted) {
  if (noted.lineNumber == 0) return "";
  return " Der Textspeicher lief in Zeile " +
         GroupedCount(static_cast<long long>(noted.lineNumber)) + " über, die " +
         GroupedCount(static_cast<long long>(noted.lineLength)) + " Bytes lang ist.";
}

std::string UntakenTagsHint(long long count) {
  const bool one = count == 1;
  return "Hinweis: " + GroupedCount(count) + (one ? " Feldtag" : " Feldtags") +
         " (<input, <select, <textarea) " + (one ? "wurde" : "wurden") +
         " nicht als Feld erkannt: FELDKORB findet ein Feld nur, wenn „name“ gleich nach dem "
         "Tagnamen steht, so wird <input type=\"text\" name=\"q\"> nicht gefunden. Abhilfe: "
         "„examples/prepare_page.py SEITE.html NEU.html“ schreibt jeden Feldtag mit name "
         "zuerst (im README beschrieben).";
}

// The hint of a scan's end: what the page is, then its line ends, then its
// long line, then its tags. Every end with 14 names the line where the store ran full.
std::string ScanHint(int status, const Notes& noted) {
  const std::string full = status == kStoreFull ? FullStoreLine(noted) : "";
  if (std::string kind = PageKindHint(noted.firstBytes); !kind.empty()) return kind + full;
  if (noted.lineFeed) return LineFeedHint(status) + full;
  if (status == kStoreFull && noted.lineNumber > 0) {
    return noted.lineLength >= kLongLine ? LongLineHint(noted) : FullStoreHint(noted);
  }
  if (status == kNormalEnd && noted.untakenTags > 0) return UntakenTagsHint(noted.untakenTags);
  return "";
}

std::string CauseHint(int status, const Notes& noted) {
  switch (status) {
    case kNormalEnd:
    case kStoreFull:
      return ScanHint(status, noted);
    case kDiskFull:
      if (noted.consoleError != 0) {
        return "Hinweis: Der Konsolentext ließ sich nicht auf die Standardausgabe schreiben (" +
               ErrorName(noted.consoleError) +
               "); die Dateien sind geschrieben, der Text auf der Konsole fehlt.";
      }
      return "";
    case kPathFileAccess:
      return noted.faultyFile.empty() ? "" : FileFaultHint(noted);
    case kIllegalCall:
      if (noted.commandLength > 0) return LongCommandHint(noted.commandLength, noted.commandLimit);
      if (noted.relativeComspec) {
        return "Hinweis: COMSPEC nennt den Befehlsinterpreter „" + Shown(noted.interpreter) +
               "“ ohne absoluten Pfad; FELDKORB startet ihn nicht (er würde im aktuellen "
               "Verzeichnis gesucht). Abhilfe: COMSPEC mit absolutem Pfad setzen oder "
               "entfernen (unset COMSPEC).";
      }
      if (noted.filesExhausted) {
        return "Hinweis: Der Befehlsinterpreter ließ sich nicht starten, weil zu viele Dateien "
               "offen sind (EMFILE); Abhilfe: die Grenze erhöhen (ulimit -n) oder weniger "
               "Dateien offen halten.";
      }
      if (noted.interpreterFailed) return InterpreterHint(noted);
      return ScanHint(status, noted);
    case kFileNotFound:
      if (noted.dashName) {
        return "Hinweis: FELDKORB hat keine Optionen; alles nach dem Programmnamen ist der Name "
               "der Seite. Aufruf: feldkorb DATEI.html";
      }
      return noted.copyHint;
    case kPermissionDenied:
      return ClaimHint(noted);
    default:
      return "";
  }
}

std::string HintFor(int status, const Notes& noted) {
  std::string hint = CauseHint(status, noted);
  // A run that went on unclaimed says so when nothing else is to be said.
  if (hint.empty() && noted.claim == Notes::Claim::kUnclaimed) hint = ClaimHint(noted);
  return hint;
}

}  // namespace

void NoteLineFeedInLine() { notes.lineFeed = true; }

void NoteFailedCopy(std::string_view fileName) {
  notes.dashName = !fileName.empty() && fileName[0] == '-';
  if (!notes.dashName) notes.copyHint = FailedCopyHint(fileName);
}

void NoteArguments(int argc, const char* const* argv) {
  arguments.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

void NoteDirectoryHeld(std::string_view directory, const ClaimHolder& holder) {
  notes.claim = Notes::Claim::kHeld;
  notes.directory = directory;
  notes.holder = holder;
}

void NoteDirectoryNotOpened(std::string_view directory, bool noReadPermission) {
  notes.claim = Notes::Claim::kNotOpened;
  notes.directory = directory;
  notes.noReadPermission = noReadPermission;
}

void NoteDirectoryUnclaimed(std::string_view directory) {
  notes.claim = Notes::Claim::kUnclaimed;
  notes.directory = directory;
}

void NoteFirstBytes(std::string_view bytes) { notes.firstBytes = bytes.substr(0, 512); }

void NoteLineInHand(unsigned long number, std::size_t length) {
  notes.lineNumber = number;
  notes.lineLength = length;
}

void NoteUntakenTags(long long count) { notes.untakenTags = count; }

PageKind KindOfPage(std::string_view bytes) {
  const auto starts = [bytes](std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
  };
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) return PageKind::kUtf16Bom;
  if (starts("\x1F\x8B")) return PageKind::kGzip;
  if (starts("PK\x03\x04") || starts("PK\x05\x06") || starts("PK\x07\x08")) return PageKind::kZip;
  if (starts("%PDF-")) return PageKind::kPdf;
  // UTF-16 of a page is mostly ASCII: a NUL in every other byte, the other
  // half text. A few characters beyond Latin-1 have no NUL.
  const std::size_t pairs = bytes.size() / 2;
  if (pairs >= 4) {
    std::size_t evenNul = 0, oddNul = 0;
    for (std::size_t i = 0; i < 2 * pairs; i += 2) {
      evenNul += bytes[i] == '\0';
      oddNul += bytes[i + 1] == '\0';
    }
    if (oddNul * 10 >= pairs * 9 && evenNul * 10 <= pairs) return PageKind::kUtf16Le;
    if (evenNul * 10 >= pairs * 9 && oddNul * 10 <= pairs) return PageKind::kUtf16Be;
  }
  // Text has few control bytes besides tabs, line ends and form feeds.
  std::size_t control = 0;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    control += (value < 0x20 && value != '\t' && value != '\n' && value != '\r' && value != '\f') ||
               value == 0x7F;
  }
  return !bytes.empty() && 2 * control > bytes.size() ? PageKind::kBinary : PageKind::kText;
}

std::string GroupedCount(long long count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ".");
  return count < 0 ? "-" + digits : digits;
}

void NoteLongCommand(int length, int limit) {
  notes.commandLength = length;
  notes.commandLimit = limit;
}

void NoteInterpreterNotStarted(std::string_view path, bool fromComspec) {
  notes.interpreterFailed = true;
  notes.interpreter = path;
  notes.fromComspec = fromComspec;
}

void NoteFileFault(std::string_view name, FileFault fault, int error) {
  // The first refusal is the one that ended the run.
  if (!notes.faultyFile.empty()) return;
  notes.faultyFile = name.empty() ? "?" : name;
  notes.fault = fault;
  notes.faultError = error;
}

void NoteForeignFile(std::string_view name, long owner, unsigned long links) {
  if (!notes.faultyFile.empty()) return;
  NoteFileFault(name, FileFault::kForeign);
  notes.faultOwner = owner;
  notes.faultLinks = links;
}

void NoteConsoleLost(int error) {
  if (notes.consoleError == 0) notes.consoleError = error;
}

void NoteInterpreterFilesExhausted() { notes.filesExhausted = true; }

void NoteRelativeComspec(std::string_view path) {
  notes.relativeComspec = true;
  notes.interpreter = path;
}

void NoteTakenAmongTwins(std::string_view typed, std::string_view taken) {
  notes.typedName = typed;
  notes.takenName = taken;
}

std::string TakeHint(int status) {
  std::string hint = HintFor(status, notes);
  // Which page was read matters for every end; a hint of the end's own
  // cause comes first, as only one line is given.
  if (hint.empty()) hint = TwinHint(notes);
  notes = Notes();
  if (!hint.empty()) hint += "\n";
  return hint;
}

void WriteHint(int status) {
  std::string hint = TakeHint(status);
  if (hint.empty() || hintOutput < 0) return;
  if (isatty(hintOutput)) hint.insert(hint.size() - 1, "\r");
  const char* bytes = hint.data();
  std::size_t count = hint.size();
  while (count > 0) {
    // A reader that stopped reading holds the run only until a request to
    // end it has come (its signal interrupts the write), then for the grace.
    if (BreakRequested() && !TakesBytesWithinGrace(hintOutput)) return;
    const ssize_t written = write(hintOutput, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // Handed over non-blocking: wait until it takes more.
      pollfd output = {hintOutput, POLLOUT, 0};
      poll(&output, 1, kSliceMs);
      continue;
    }
    if (written <= 0) return;  // advice only: a closed standard error loses it
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void SetHintOutput(int fd) { hintOutput = fd; }

}  // namespace feldkorb
