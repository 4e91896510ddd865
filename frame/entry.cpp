#include "frame/entry.h"

#include <new>

#include "frame/channels.h"
#include "frame/claim.h"
#include "frame/console.h"
#include "frame/failure.h"
#include "frame/hints.h"
#include "frame/text.h"
#include "scanner/run.h"

namespace feldkorb {
namespace {

// A name that could end the quoting, or that holds a control byte, never
// reaches the command interpreter.
void CheckFileName(const Text& fileName) {
  for (const char byte : fileName.View()) {
    if (byte == '"' || static_cast<unsigned char>(byte) < 0x20) FatalError(52);
  }
}

// The run itself: banner, file name, copy and scan, or the usage text.
[[noreturn]] void Run() {
  ClearScreen();
  const Text versionText = "1.22";
  WriteLine(kConsole, {"FELDKORB - extrahiert Formular Vorgaben aus einer HTML Datei."});
  WriteLine(kConsole, {Text("Geschrieben vom FELDKORB-Team, Version ") + versionText +
                       Text(" vom 22.12.2026")});
  WriteLine(kConsole, {Text("Siehe auch ") + Text("https://feldkorb.example.org/")});

  const Text fileName = TrimLeft(TrimRight(CommandTail()));
  if (!fileName.Empty()) {
    CheckFileName(fileName);
    // Before the copy: a second run must not replace the working file under
    // the run that reads it.
    ClaimDirectory();
    const Text quote = CharText(34);
    // The copy must have made the working file: an older one is never scanned.
    if (!RunShell(Text("copy ") + quote + fileName + quote + Text(" feldkorb.inp /y >nul"))) {
      NoteFailedCopy(fileName.View());
      FatalError(53);
    }
    RunScan();
  }
  WriteLine(kConsole, {"No filename given."});
  WriteLine(kConsole, {"Usage:"});
  WriteLine(kConsole, {"FELDKORB filename"});
  EndRun();
}

}  // namespace

void RunProgram(int argc, const char* const* argv) {
  SetArguments(argc, argv);
  NoteArguments(argc, argv);
  StartRun();
  StartConsole();
  StartChannels();
  try {
    Run();
  } catch (const std::bad_alloc&) {
    // The system has no memory left even for the store's few kilobytes.
    FatalError(7);
  }
}

}  // namespace feldkorb
