#include "scanner/run.h"

#include "frame/channels.h"
#include "frame/failure.h"
#include "frame/hints.h"
#include "frame/names.h"
#include "frame/output.h"
#include "scanner/tags.h"

namespace feldkorb {
void OpenScanChannels() {
  // The names are resolved one after another in the claimed directory: one
  // read of it serves them all.
  const DirectorySnapshot snapshot;
  OpenChannel(Mode::kInput, kWorkingInput, "feldkorb.inp");
  OpenChannel(Mode::kOutput, kTagList, "feldkorb.out");
  OpenChannel(Mode::kOutput, kNameList, "feldkorb.nam");
  OpenChannel(Mode::kOutput, kCommented, "feldmark.htm");
  OpenChannel(Mode::kOutput, kPlain, "feldkorb.vgl");
  OpenChannel(Mode::kOutput, kMarked, "feldkorb.vgg");
}

void RunScan() {
  const TagTable table = BuildTagTable();
  OpenScanChannels();

  ScanState state;
  // Read where it lies: the line is scanned before the channel reads on.
  TextView line;
  // The first line is read before any test, so an empty input is error 62.
  do {
    PassPlainLines(kWorkingInput, state);
    BytesAhead next;
    ReadTrimmedLine(kWorkingInput, line, &next);
    FindTags(line, table, state, next);
    JoinLinesAhead(kWorkingInput, line, table, state);
  } while (!AtEnd(kWorkingInput));
  CloseChannel(kWorkingInput);
  NoteUntakenTags(state.untakenTags);

  WriteLine(kConsole, {""});  // ends the line of echoed names
  WriteLine(kConsole, {"Gefunden:", NumberItem(state.fieldCount), "Muster"});
  CloseAll();
  EndRun();
}

}  // namespace feldkorb
