/*
 * Builds the one German line of advice that may follow a run, from its exit status and the notes
 * gathered while it ran. HintText asks CauseHint first, which picks by status the group of causes
 * that can lead to it; within a group the notes decide, and the first cause that applies wins. An
 * empty string means "nothing to say" throughout and lets the next candidate have its turn. The
 * functions only read the notes, and the names they insert are raw until HintText passes the
 * finished line through TerminalSafe, so a hint must not leave by another way.
 */
#include "frame/hint_texts.h"

#include <cstring>
#include <string>
#include <string_view>

#include "frame/errors.h"
#include "frame/standins.h"
#include "frame/store.h"

namespace feldkorb {
namespace {

// Starts with a space because it is appended straight after a full stop. The doubled backslash
// reaches the user as a single one, so that sed and not C++ reads the \r.
constexpr std::string_view kConvert =
    " Abhilfe: die Seite vorher umwandeln, mit „unix2dos DATEI.html“ oder "
    "„sed 's/$/\\r/' DATEI.html > NEU.html“.";

// A normal end can only have damaged fields in passing; with any other status the unsplit lines
// are named as the cause of the failure itself.
std::string LineFeedHint(int status) {
  std::string hint =
      "Hinweis: Die Seite hat Zeilen, die nur mit LF enden; FELDKORB trennt Zeilen nur bei CR, ";
  hint += status == kNormalEnd ? "so können Felder verbunden werden oder verloren gehen."
                               : "so werden die Zeilen zu lang, und Felder gehen verloren.";
  return hint += kConvert;
}

// Expects a length above the limit, as the difference is given as the number of characters to
// save: 140 against a limit of 128 asks for a name 12 shorter.
std::string LongCommandHint(int length, int limit) {
  return "Hinweis: Der Kopierbefehl wäre " + std::to_string(length) +
         " Zeichen lang, erlaubt sind " + std::to_string(limit) + "; bitte einen um " +
         std::to_string(length - limit) +
         " Zeichen kürzeren oder einen relativen Dateinamen angeben (etwa im Verzeichnis der "
         "Seite starten).";
}

std::string InterpreterHint(const Notes& noted) {
  std::string hint = "Hinweis: Der Befehlsinterpreter „" + noted.interpreter + "“";
  // The advice depends on who chose the interpreter: one named by COMSPEC can be dropped by
  // unsetting it, while the program's own must be where the installation puts it.
  if (noted.fromComspec) {
    return hint +=
           ", den COMSPEC nennt, lässt sich nicht starten; ohne COMSPEC (unset COMSPEC) "
           "nimmt FELDKORB seinen eigenen.";
  }
  return hint +=
         " lässt sich nicht starten; FELDKORB sucht ihn von seinem eigenen Verzeichnis "
         "aus in ../libexec/feldkorb/command, beide müssen zusammen installiert sein.";
}

// The system's name of an error number (EACCES), or "Nummer N" where it has none.
std::string ErrorName(int error) {
  // A GNU C library function that returns null for a number it does not know; a std::string must
  // not be built from that.
  const char* name = strerrorname_np(error);
  return name ? name : "Nummer " + std::to_string(error);
}

// "dem Benutzer NAME", or its number where the user list has no name.
std::string UserText(const Owner& owner) {
  // A dative phrase, made to follow "gehört". User 1000 without a name gives "dem Benutzer mit der
  // Nummer 1000".
  return "dem Benutzer " +
         (owner.name.empty() ? "mit der Nummer " + std::to_string(owner.uid) : owner.name);
}

std::string FileFaultHint(const Notes& noted) {
  const std::string file = "„" + noted.faultyFile + "“";
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when a FileFault is added. Without a case of its own a fault gets the general text at the end,
  // which names the errno.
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
             (noted.faultOwner
                  ? " gehört " + UserText(*noted.faultOwner)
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
  // An empty typed name means that no choice between similar names was noted.
  if (noted.typedName.empty()) return "";
  return "Hinweis: Zu „" + noted.typedName +
         "“ passen mehrere Dateien, die sich nur in Groß- und Kleinschreibung unterscheiden, "
         "keine genau so geschrieben; gelesen wurde „" +
         noted.takenName + "“.";
}
// The causes of a failed copy that the program saw itself.
std::string FailedCopyHint(const Notes& noted) {
  // What this name stands for depends on the fault: the page as it was asked for, the directory
  // that cannot be written to, or the working copy that cannot be replaced.
  const std::string& name = noted.copyName;
  switch (noted.copyFault) {
    case CopyFault::kDashName:
      return "Hinweis: FELDKORB hat keine Optionen; alles nach dem Programmnamen ist der Name "
             "der Seite. Aufruf: feldkorb DATEI.html";
    case CopyFault::kSeveralNames:
      return "Hinweis: FELDKORB nimmt genau einen Dateinamen, bekam aber " +
             std::to_string(noted.copyNames) +
             " (die Shell macht etwa aus „*.html“ mehrere Namen) und suchte darum die Datei „" +
             name +
             "“; für mehrere Seiten je einen Lauf starten, etwa mit examples/scan_folder.sh.";
    case CopyFault::kDirectory:
      return "Hinweis: „" + name +
             "“ ist ein Verzeichnis, keine Seite; bitte den Namen einer Datei darin angeben, etwa "
             "„" +
             (name.ends_with('/') ? name : name + "/") + "index.html“.";
    case CopyFault::kFilesExhausted:
      return "Hinweis: Die Seite ließ sich nicht kopieren, weil zu viele Dateien offen sind "
             "(EMFILE); Abhilfe: die Grenze erhöhen (ulimit -n) oder weniger Dateien offen "
             "halten.";
    case CopyFault::kUnwritableDirectory:
      return "Hinweis: In das Verzeichnis „" + name +
             "“ darf FELDKORB nicht schreiben, so kann es dort weder die Arbeitskopie "
             "FELDKORB.INP noch seine Dateien anlegen; bitte in einem beschreibbaren Verzeichnis "
             "starten (die Seite darf woanders liegen).";
    case CopyFault::kReadOnlyCopy:
      return "Hinweis: Die Arbeitskopie „" + name +
             "“ hat kein Schreibrecht und wird darum nicht ersetzt; Abhilfe: „chmod u+w " + name +
             "“ oder die Datei löschen.";
    case CopyFault::kForeignCopy:
      return "Hinweis: Die Arbeitskopie „" + name + "“ gehört " + UserText(noted.copyOwner) +
             " und darf hier nicht ersetzt werden; Abhilfe: in einem eigenen Verzeichnis "
             "starten.";
    // No cause was seen, so the status and its message stand alone unless HintText finds something
    // else to say.
    case CopyFault::kNone:
      break;
  }
  return "";
}

std::string ProcessText(const ClaimHolder& holder) {
  std::string text = "Prozess " + std::to_string(holder.pid);
  // The name goes before the number, and a negative uid means that the user is unknown. Process
  // 412 of the nameless user 1000 becomes "Prozess 412, Benutzer 1000"; with uid -1 only "Prozess
  // 412" is left.
  if (!holder.user.empty()) return text += ", Benutzer " + holder.user;
  if (holder.uid >= 0) return text += ", Benutzer " + std::to_string(holder.uid);
  return text;
}

// Continues a sentence, hence the semicolon at its start. Being a string_view, it has to be turned
// into a std::string before it can be joined with +.
constexpr std::string_view kWaitOrMove =
    "; bitte warten, bis er endet, oder in einem anderen Verzeichnis arbeiten.";

std::string ClaimHint(const Notes& noted) {
  const std::string directory = "„" + noted.directory + "“";
  const ClaimHolder& holder = noted.holder;
  switch (noted.claim) {
    case Notes::Claim::kHeld:
      // The branches go from the most that is known about the holder to the least: a run of this
      // program, another program with a name, a process without one, and no process at all. Each
      // relies on the ones above having returned, so the order cannot be changed freely.
      if (holder.pid > 0 && holder.feldkorb) {
        return "Hinweis: Im Verzeichnis " + directory +
               " arbeitet schon ein anderer Lauf von FELDKORB (" + ProcessText(holder) + ")" +
               std::string(kWaitOrMove);
      }
      // The advice to wait for the end is left out here, as another program may hold its lock for
      // as long as it likes.
      if (holder.pid > 0 && !holder.program.empty()) {
        return "Hinweis: Das Verzeichnis " + directory +
               " hält kein Lauf von FELDKORB, sondern das Programm „" + holder.program + "“ (" +
               ProcessText(holder) +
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
      // Only a missing read permission has a remedy that can be named; other reasons for a failed
      // open get the plain statement.
      if (noted.noReadPermission) {
        return "Hinweis: Das Verzeichnis " + directory +
               " lässt sich nicht lesen (kein Leserecht), so kann FELDKORB es nicht für seinen "
               "Lauf belegen und arbeitet dort nicht; Abhilfe: Leserecht geben (chmod u+r .) oder "
               "in einem anderen Verzeichnis arbeiten.";
      }
      return "Hinweis: Das Verzeichnis " + directory +
             " lässt sich nicht öffnen, so kann FELDKORB es nicht für seinen Lauf belegen und "
             "arbeitet dort nicht.";
    // Worded in the past, since here the run was not stopped but went on without a lock.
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
std::string PageKindHint(PageKind kind) {
  // Set only by the three UTF-16 kinds, which leave the switch and share the text at the end; the
  // other kinds return from their own case.
  std::string encoding;
  switch (kind) {
    case PageKind::kText:
      return "";
    // With a byte order mark iconv finds the order by itself under the name "UTF-16"; without one
    // the name has to carry it, as in the next two cases.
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
  // The encoding is named twice, for the reader and as the argument of iconv. This sed command
  // replaces any CRs at a line's end by exactly one, so a page that already has CR LF does not get
  // a second CR, and one with bare LF gets the CR it lacks.
  return "Hinweis: Die Seite ist in " + encoding +
         " geschrieben (jedes zweite Byte NUL), FELDKORB liest nur Text mit einem Byte je "
         "Zeichen; Abhilfe: vorher umwandeln, mit „iconv -f " +
         encoding + " -t UTF-8 DATEI.html | sed 's/\\r*$/\\r/' > NEU.html“.";
}

// A line that takes a quarter of the store: the steps hold it three times
// beside the channels, so such a line ends the run by itself, or nearly.
constexpr std::size_t kLongLine = kStoreSize / 4;

// A clause without a full stop, because one hint continues it with an alternative and the other
// ends the sentence itself.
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

// The line where the store ran full, for a hint of another cause at a full
// store.
std::string FullStoreLine(const Notes& noted) {
  if (noted.lineNumber == 0) return "";
  return " Der Textspeicher lief in Zeile " +
         GroupedCount(static_cast<long long>(noted.lineNumber)) + " über, die " +
         GroupedCount(static_cast<long long>(noted.lineLength)) + " Bytes lang ist.";
}

std::string UntakenTagsHint(long long count) {
  // Number and verb have to agree: 1 gives "1 Feldtag ... wurde", 2 gives "2 Feldtags ... wurden".
  const bool one = count == 1;
  return "Hinweis: " + GroupedCount(count) + (one ? " Feldtag" : " Feldtags") +
         " (<input, <select, <textarea) " + (one ? "wurde" : "wurden") +
         " nicht als Feld erkannt: FELDKORB findet ein Feld nur, wenn „name“ gleich nach dem "
         "Tagnamen steht, so wird <input type=\"text\" name=\"q\"> nicht gefunden. Abhilfe: "
         "„examples/prepare_page.py SEITE.html NEU.html“ schreibt jeden Feldtag mit name "
         "zuerst (im README beschrieben).";
}

// The hint of a scan's end: what the page is, then its line ends, then its
// long line, then its tags. Every end with a full store names the line where
// the store ran full.
std::string ScanHint(int status, const Notes& noted) {
  // Worked out first because both of the next two returns append it; for a status other than 14 it
  // is empty and changes nothing.
  const std::string full = status == kStoreFull ? FullStoreLine(noted) : "";
  if (std::string kind = PageKindHint(noted.pageKind); !kind.empty()) return kind + full;
  // Goes before the long line because it is the deeper cause: lines are split only at CR, so a
  // page with bare LF looks like one huge line, and advice about that line would miss the point.
  if (noted.lineFeed) return LineFeedHint(status) + full;
  if (status == kStoreFull && noted.lineNumber > 0) {
    // The full store alone does not tell which advice fits. From a quarter of the store upwards
    // the line itself is blamed, below that the tag being gathered or cut.
    return noted.lineLength >= kLongLine ? LongLineHint(noted) : FullStoreHint(noted);
  }
  // Tags not recognised are no failure, so they are mentioned only when the run ended normally and
  // nothing above explained more.
  if (status == kNormalEnd && noted.untakenTags > 0) return UntakenTagsHint(noted.untakenTags);
  return "";
}

std::string CauseHint(int status, const Notes& noted) {
  switch (status) {
    case kNormalEnd:
    case kStoreFull:
      return ScanHint(status, noted);
    case kDiskFull:
      // Status 61 stands for a full medium as well as for console text that was lost. Only the
      // second leaves an errno here, and only then is it true that the files are complete.
      if (noted.consoleError != 0) {
        return "Hinweis: Der Konsolentext ließ sich nicht auf die Standardausgabe schreiben (" +
               ErrorName(noted.consoleError) +
               "); die Dateien sind geschrieben, der Text auf der Konsole fehlt.";
      }
      return "";
    case kPathFileAccess:
      return noted.faultyFile.empty() ? "" : FileFaultHint(noted);
    case kIllegalCall:
      // Status 5 has many causes, and these tests run from the most specific to the most general.
      // A length above 0 shows that the copy command was too long.
      if (noted.commandLength > 0) return LongCommandHint(noted.commandLength, noted.commandLimit);
      if (noted.relativeComspec) {
        return "Hinweis: COMSPEC nennt den Befehlsinterpreter „" + noted.interpreter +
               "“ ohne absoluten Pfad; FELDKORB startet ihn nicht (er würde im aktuellen "
               "Verzeichnis gesucht). Abhilfe: COMSPEC mit absolutem Pfad setzen oder "
               "entfernen (unset COMSPEC).";
      }
      // Has to come before the general interpreter failure, whose text would blame the path or the
      // installation although only descriptors ran out.
      if (noted.filesExhausted) {
        return "Hinweis: Der Befehlsinterpreter ließ sich nicht starten, weil zu viele Dateien "
               "offen sind (EMFILE); Abhilfe: die Grenze erhöhen (ulimit -n) oder weniger "
               "Dateien offen halten.";
      }
      if (noted.interpreterFailed) return InterpreterHint(noted);
      // Nothing was noted about the copy or the interpreter, so the illegal call is put down to
      // the scan and the page is looked at.
      return ScanHint(status, noted);
    case kFileNotFound:
      // The run ends with 53 when the copy to the working file failed, and its cause is noted just
      // before that.
      return FailedCopyHint(noted);
    case kPermissionDenied:
      // SystemError also gives 70 for a read-only file system or a busy file. The directory is
      // then normally claimed, and ClaimHint returns nothing rather than blame another run.
      return ClaimHint(noted);
    default:
      return "";
  }
}

}  // namespace

std::string HintText(const Notes& noted, int status) {
  // The steps below fill the hint only while it is empty, so their order is their rank: the cause
  // of the end, then the missing claim, then the choice between similar names. The result may
  // still be empty.
  std::string hint = CauseHint(status, noted);
  // A run that went on unclaimed says so when nothing else is to be said.
  if (hint.empty() && noted.claim == Notes::Claim::kUnclaimed) hint = ClaimHint(noted);
  // Which page was read matters for every end; a hint of the end's own
  // cause comes first, as only one line is given.
  if (hint.empty()) hint = TwinHint(noted);
  // The names in a hint come from the environment, the file system or the
  // process list and may hold any byte. The whole line is made safe here,
  // in one place, so that no hint can reach a terminal with a control,
  // whether standard error is one or not; the texts' own characters pass.
  return TerminalSafe(hint);
}

std::string GroupedCount(long long count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  // Works from the right, so a dot put in never shifts a position still to come: 1234567 becomes
  // 1234.567 at position 4 and 1.234.567 at position 1. Three digits or fewer stay as they are.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ".");
  // The sign is added after the grouping; counted as a digit it would turn -123 into "-.123".
  return count < 0 ? "-" + digits : digits;
}

}  // namespace feldkorb
