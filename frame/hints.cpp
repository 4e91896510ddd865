#include "frame/hints.h"

#include <unistd.h>

#include <cerrno>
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
    case 5:
      if (noted.commandLength > 0) return LongCommandHint(noted.commandLength);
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
