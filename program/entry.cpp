#include "program/entry.h"

#include <new>
#include <string>

#include "frame/channels.h"
#include "frame/claim.h"
#include "frame/console.h"
#include "frame/failure.h"
#include "frame/hints.h"
#include "frame/names.h"
#include "frame/output.h"
#include "frame/process.h"
#include "frame/tail.h"
#include "program/working_copy.h"
#include "scanner/run.h"

namespace feldkorb {
namespace {

// A name that could end the quoting or holds a control byte never reaches the interpreter. It is
// checked as given: the tail's cuts (a CR, 127 bytes) would hide such a byte and leave another.
void CheckFileName() {
  for (const char byte : GivenArguments()) {
    if (byte == '"' || static_cast<unsigned char>(byte) < 0x20) FatalError(kBadFileName);
  }
}

[[noreturn]] void Run() {  // banner, file name, copy and scan, or the usage text
  ClearScreen();
  const Text versionText = "1.22";
  WriteLine(kConsole, {"FELDKORB - extrahiert Formular Vorgaben aus einer HTML Datei."});
  WriteLine(kConsole, {Text("Geschrieben vom FELDKORB-Team, Version ") + versionText +
                       Text(" vom 22.12.2026")});
  WriteLine(kConsole, {Text("Siehe auch ") + Text("https://feldkorb.example.org/")});

  CheckFileName();
  const Text fileName = TrimLeft(TrimRight(CommandTail()));
  if (!fileName.Empty()) {
    // Before the copy: a second run must not replace the working file under
    // the run that reads it.
    ClaimDirectory();
    const Text quote = CharText(34);
    // Resolved once, as typed: the interpreter is given the entry found (so
    // it finds that one and no case twin put there since), and the hint that
    // names it comes from the same look. An older copy is never scanned.
    const std::string typed(TrimBlanks(TypedCommandTail()));
    const ResolvedName page = ResolveAmongTwins(typed);
    RefuseOutputAsPage(page.path);
    const std::string& given = page.found ? page.path : typed;
    if (!RunShell(Text("copy ") + quote + Text(given) + quote + Text(" feldkorb.inp /y >nul"))) {
      NoteFailedCopy(fileName.View());
      FatalError(kFileNotFound);
    }
    if (page.amongTwins) NoteTakenAmongTwins(typed, page.path);
    if (!OutputsEmptiedByTheCopy()) EmptyOutputFiles();
    RunScan();
  }
  WriteLine(kConsole, {"No filename given."});
  WriteLine(kConsole, {"Usage:"});
  WriteLine(kConsole, {"FELDKORB filename"});
  EndRun();
}

}  // namespace

void RunProgram(int argc, const char* const* argv) {
  OpenStandardFiles();
  SetArguments(argc, argv);
  NoteArguments(argc, argv);
  StartRun();
  StartConsole();
  StartChannels();
  CopyInsideTheRun();
  try {
    Run();
  } catch (const std::bad_alloc&) {  // no memory left even for the store's few kilobytes
    FatalError(kOutOfMemory);
  }
}

}  // namespace feldkorb
