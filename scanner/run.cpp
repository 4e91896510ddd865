#include "scanner/run.h"

#include "frame/channels.h"
#include "frame/console.h"
#include "frame/failure.h"
#include "scanner/tags.h"

namespace feldkorb {
namespace {

// Where kStartEnding next stands in the bytes read, found by one search over
// them instead of one search per line: most lines hold none.
struct EndingAhead {
  unsigned long fill = 0;
  const char* from = nullptr;   // the search began here
  const char* place = nullptr;  // and found the ending here; nullptr: nowhere
};

// Whether kStartEnding surely does not stand in `line`, one that lies in
// `next`'s bytes.
bool EndingAbsent(EndingAhead& ahead, const ShortLine& next, std::string_view line) {
  if (line.size() < kStartEnding.size()) return true;
  const char* begin = line.data();
  const char* end = begin + line.size();
  if (ahead.from == nullptr || ahead.fill != next.fill || begin < ahead.from ||
      (ahead.place != nullptr && ahead.place < begin)) {
    const char* rest = next.ahead.data() + (begin - next.bytes.data());
    const std::string_view bytes(
        rest, next.ahead.size() - static_cast<std::size_t>(rest - next.ahead.data()));
    const std::size_t at = FindFolded(bytes, kStartEnding);
    ahead = {next.fill, rest, at == std::string_view::npos ? nullptr : rest + at};
  }
  return ahead.place == nullptr || ahead.place + kStartEnding.size() > end;
}

}  // namespace

void RunScan() {
  const TagTable table = BuildTagTable();
  OpenChannel(Mode::kInput, kWorkingInput, "feldkorb.inp");
  OpenChannel(Mode::kOutput, kTagList, "feldkorb.out");
  OpenChannel(Mode::kOutput, kNameList, "feldkorb.nam");
  OpenChannel(Mode::kOutput, kCommented, "feldmark.htm");
  OpenChannel(Mode::kOutput, kPlain, "feldkorb.vgl");
  OpenChannel(Mode::kOutput, kMarked, "feldkorb.vgg");

  ScanState state;
  EndingAhead ahead;
  // Read where it lies: the line is scanned before the channel reads on.
  TextView line;
  // The first line is read before any test, so an empty input is error 62.
  do {
    // The common line, short and lying whole in the bytes read: where the
    // store can hold it three times beside what it holds, none of the charges
    // of reading and trimming it below can fail, so they are left out; the
    // trimmed line is charged as its own room, as below.
    if (const auto next = PeekShortLine(kWorkingInput);
        next && StoreFits(3 * StoreRoom(static_cast<int>(next->bytes.size())))) {
      TakeShortLine(kWorkingInput, next->bytes);
      line = TextView(TrimBlanks(next->bytes));
      if (EndingAbsent(ahead, *next, line)) {
        FindTagsWithoutEnding(line, table, state);
        continue;
      }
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
