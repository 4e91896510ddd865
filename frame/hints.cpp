#include "frame/hints.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "frame/console.h"

namespace feldkorb {
namespace {

struct Notes {
  bool lineFeed = false;
  bool dashName = false;
  int commandLength = 0;  // 0: no command was refused
  bool interpreterFailed = false;
  std::string interpreter;
  bool fromComspec = false;
  bool relativeComspec = false;
  bool filesExhausted = false;  // when the interpreter was to start
  std::string faultyFile;       // the file behind a 75, if known
  FileFault fault = FileFault::kSystem;
  int faultError = 0;
  int consoleError = 0;   // 0: every console write went through
  std::string typedName;  // "": no page was taken among twins
  std::string takenName;
};
Notes notes;

int hintOutput = STDERR_FILENO;

// A path from the environment or the file system may hold any byte; none of
// them reaches a terminal as a control.
std::string Shown(std::string_view bytes) {
  std::string shown(bytes);
  for (char& byte : shown) {
    if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) byte = '?';
  }
  return shown;
}

constexpr std::string_view kConvert =
    " Abhilfe: die Seite vorher umwandeln, mit „unix2dos DATEI.html“ oder "
    "„sed 's/$/\\r/' DATEI.html > NEU.html“.";

std::string LineFeedHint(int status) {
  std::string hint =
      "Hinweis: Die Seite hat Zeilen, die nur mit LF enden; FELDKORB trennt Zeilen nur bei CR, ";
  hint += status == 0 ? "so können Felder verbunden werden oder verloren gehen."
                      : "so werden die Zeilen zu lang, und Felder gehen verloren.";
  return hint += kConvert;
}

std::string LongCommandHint(int length) {
  return "Hinweis: Der Kopierbefehl wäre " + std::to_string(length) +
         " Zeichen lang, erlaubt sind " + std::to_string(kMaxCommandLength) + "; bitte einen um " +
         std::to_string(length - kMaxCommandLength) +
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

std::string HintFor(int status, const Notes& noted) {
  switch (status) {
    case 0:
    case 14:
      return noted.lineFeed ? LineFeedHint(status) : "";
    case 61:
      if (noted.consoleError != 0) {
        return "Hinweis: Der Konsolentext ließ sich nicht auf die Standardausgabe schreiben (" +
               ErrorName(noted.consoleError) +
               "); die Dateien sind geschrieben, der Text auf der Konsole fehlt.";
      }
      return "";
    case 75:
      return noted.faultyFile.empty() ? "" : FileFaultHint(noted);
    case 5:
      if (noted.commandLength > 0) return LongCommandHint(noted.commandLength);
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
      return noted.lineFeed ? LineFeedHint(status) : "";
    case 53:
      return noted.dashName ? "Hinweis: FELDKORB hat keine Optionen; alles nach dem Programmnamen "
                              "ist der Name "
                              "der Seite. Aufruf: feldkorb DATEI.html"
                            : "";
    default:
      return "";
  }
}

}  // namespace

void NoteLineFeedInLine() { notes.lineFeed = true; }

void NoteFailedCopy(std::string_view fileName) {
  notes.dashName = !fileName.empty() && fileName[0] == '-';
}

void NoteLongCommand(int length) { notes.commandLength = length; }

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
    const ssize_t written = write(hintOutput, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // advice only: a closed standard error loses it
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void SetHintOutput(int fd) { hintOutput = fd; }

}  // namespace feldkorb
