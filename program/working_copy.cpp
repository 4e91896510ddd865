#include "program/working_copy.h"

#include <unistd.h>

#include <string>

#include "command/copy.h"
#include "frame/channels.h"
#include "frame/failure.h"
#include "frame/process.h"
#include "scanner/files.h"
#include "scanner/run.h"

namespace feldkorb {
namespace {

bool outputsEmptied = false;

// Between the pieces of the copy and while it waits for its source. A pause
// stops the run here as at any operation; the printer copy, a resume and a
// new size of the terminal are taken at the next operation, as the copy
// shows nothing on the console.
bool GoOn() {
  if (BreakRequested()) return false;
  PauseCheck();
  return !BreakRequested();
}

// The outputs of an earlier run go before the new working copy takes the
// old one's place, so that a run ended after it never leaves them beside the
// new page. One that may not be replaced ends the run with 75 here: the
// new copy is removed then and the old one kept.
void BeforePlace() {
  EmptyOutputFiles();
  outputsEmptied = true;
}

int CopyInRun(const std::string& line) {
  const auto command = ParseCopy(line);
  if (!command) return 2;  // as the interpreter refuses it
  AtEndOfRun(RemoveUnfinishedCopy);
  const RunCopy copy = CarryOutForRun(*command, {GoOn, BeforePlace});
  if (copy.outcome != RunCopy::Outcome::kDone) return 1;
  // The scan reads the file that the copy made, through the descriptor that
  // made it, not by its name again: nothing put under the name since is read.
  OpenedInputAhead(kWorkingInputFile.name, copy.target, copy.fd);
  return 0;
}

}  // namespace

void CopyInsideTheRun() {
  outputsEmptied = false;
  SetInRunInterpreter(CopyInRun);
}

bool OutputsEmptiedByTheCopy() { return outputsEmptied; }

}  // namespace feldkorb
