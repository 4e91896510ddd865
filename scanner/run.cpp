#include "scanner/run.h"

#include <algorithm>

#include "frame/channels.h"
#include "frame/console.h"
#include "frame/failure.h"
#include "frame/hints.h"
#include "scanner/tags.h"

namespace feldkorb {
namespace {

// Where kStartEnding next stands in the bytes read, found by one search over
// a stretch of them instead of one search per line: most lines hold none.
// The stretch is short, as a line too long for the short-line path has its
// own search, which would go over the same bytes again.
constexpr std::size_t kStretch = 512;

struct EndingAhead {
  unsigned long fill = 0;
  const char* from = nullptr;  // the stretch searched, from and to
  const char* to = nullptr;
  const char* clear = nullptr;  // no ending begins in [from, clear)
};

// Whether kStartEnding surely does not stand in `line`, one that lies in
// `next`'s bytes.
bool EndingAbsent(EndingAhead& ahead, const BytesAhead& next, std::string_view line) {
  const std::size_t size = kStartEnding.size();
  if (line.size() < size) return true;
  const char* begin = line.data();
  const char* end = begin + line.size();
  if (ahead.from == nullptr || ahead.fill != next.fill || begin < ahead.from || end > ahead.to ||
      ahead.clear < begin) {
    const std::size_t offset = static_cast<std::size_t>(begin - next.bytes.data());
    const std::string_view bytes = next.bytes.substr(offset, std::max(kStretch, line.size()));
    const std::size_t at = FindFolded(bytes, kStartEnding);
    const char* to = bytes.data() + bytes.size();
    ahead = {next.fill, begin, to,
             at == std::string_view::npos ? to - (size - 1) : bytes.data() + at};
  }
  return ahead.clear + size > end;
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
    BytesAhead next;
    ReadTrimmedLine(kWorkingInput, line, &next);
    if (!next.bytes.empty() && EndingAbsent(ahead, next, line)) {
      FindTagsWithoutEnding(line, table, state);
    } else {
      FindTags(line, table, state);
    }
  } while (!AtEnd(kWorkingInput));
  CloseChannel(kWorkingInput);
  NoteUntakenTags(state.untakenTags);

  WriteLine(kConsole, {""});  // ends the line of echoed names
  WriteLine(kConsole, {"Gefunden:", NumberItem(state.fieldCount), "Muster"});
  CloseAll();
  EndRun();
}

}  // namespace feldkorb
