#include "scanner/run.h"

#include "frame/channels.h"
#include "frame/console.h"
#include "frame/failure.h"
#include "scanner/tags.h"

namespace feldkorb {

void RunScan() {
  const TagTable table = BuildTagTable();
  OpenChannel(Mode::kInput, kWorkingInput, "feldkorb.inp");
  OpenChannel(Mode::kOutput, kTagList, "feldkorb.out");
  OpenChannel(Mode::kOutput, kNameList, "feldkorb.nam");
  OpenChannel(Mode::kOutput, kCommented, "feldmark.htm");
  OpenChannel(Mode::kOutput, kPlain, "feldkorb.vgl");
  OpenChannel(Mode::kOutput, kMarked, "feldkorb.vgg");

  ScanState state;
  // Read where it lies: the line is scanned before the channel reads on.
  TextView line;
  // The first line is read before any test, so an empty input is error 62.
  do {
    // The common line, short and lying whole in the bytes read: where the
    // store can hold it three times beside what it holds, none of the charges
    // of reading and trimming it below can fail, so they are left out; the
    // trimmed line is charged as its own room, as below.
    if (const auto next = PeekShortLine(kWorkingInput);
        next && StoreFits(3 * StoreRoom(static_cast<int>(next->size())))) {
      TakeShortLine(kWorkingInput, *next);
      line = TextView(TrimBlanks(*next));
    } else {
      line = ReadLineView(kWorkingInput);
      // Trimmed in place, but charged as line := TrimLeft(TrimRight(line)):
      // the line keeps its old value until the trimmed one is assigned, so
      // the store holds it beside both trimmed copies.
      const int readLength = line.Length();
      TextView rightTrimmed = TrimRight(std::move(line));
      const StoreReservation oldLine(readLength);
      line = TrimLeft(std::move(rightTrimmed));
    }
    FindTags(line, table, state);
  } while (!AtEnd(kWorkingInput));
  CloseChannel(kWorkingInput);

  WriteLine(kConsole, {""});  // ends the line of echoed names
  WriteLine(kConsole, {"Gefunden:", NumberItem(state.fieldCount), "Muster"});
  CloseAll();
  EndRun();
}

}  // namespace feldkorb
