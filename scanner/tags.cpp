#include "scanner/tags.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "frame/ascii.h"
#include "frame/output.h"
#include "scanner/fields.h"
#include "scanner/values.h"

namespace feldkorb {
namespace {

// The bytes of the tag text completed last. The field's views read them
// after the buffer they were cut from has changed, until the next tag; kept
// from tag to tag, so that they seldom need memory.
std::string& CompletedTagBytes() {
  static std::string bytes;
  return bytes;
}

// The same for single-line and continued tags: the tag text up to the end
// pattern at `p` goes to the tag list, its name is cut and echoed, it is
// counted, and the buffer keeps what follows the end pattern.
Field CompleteTag(ScanState& state, int p, const Text& endPattern) {
  std::string& tagBytes = CompletedTagBytes();
  tagBytes.assign(state.buffer.View().substr(0, static_cast<std::size_t>(p - 1)));
  const TextView tagText = Left(tagBytes, p - 1);  // LeftText(buffer, p - 1)
  WriteLine(kTagList, {tagText});
  Field field = CutName(tagText);
  EchoName(field.fieldName);
  state.fieldCount = state.fieldCount + 1;
  MidTextInPlace(state.buffer, TextLength(endPattern) + p);
  state.pendingFlag = false;
  return field;
}

// buffer := line, for a line in which no start pattern stands: the kind
// loop's searches on it find nothing, and the next line replaces it unread,
// so its bytes are not kept. It is charged as the copy beside the old buffer,
// and the kind loop's searches as the room of their lowered copy.
void ReplaceUnread(std::string_view line, ScanState& state) {
  state.unkeptBuffer.Resize(static_cast<int>(line.size()));
  if (!state.buffer.Empty()) state.buffer = Text();
  RequireTextRoom(line.size());
}

// Where a pattern can newly stand in a buffer of `known` bytes just joined
// onto: in the joined bytes, or beginning before them by less than its
// length.
int JoinedFrom(int known, std::string_view pattern) {
  return std::max(1, known - static_cast<int>(pattern.size()) + 2);
}

// Whether `text` holds the lower-case `pattern` at `at`, A to Z folded.
bool HasFolded(std::string_view text, std::size_t at, std::string_view pattern) {
  return text.size() >= at + pattern.size() && FoldedEquals(text.data() + at, pattern);
}

// Whether the start pattern of a kind before the pending one stands in the
// bytes joined onto the first `known` of the buffer. The buffer holds none
// before them: the pending tag was taken as the first kind found. Such a
// pattern has its ending at one of `joinedPlaces`, the places of the ending
// that begin no more than its length before the joined bytes.
bool EarlierKindJoined(const ScanState& state, int known, const TagTable& table,
                       std::span<const std::size_t> joinedPlaces) {
  const std::string_view buffer = state.buffer.View();
  for (int kind = 1; kind < state.pendingKind; ++kind) {
    const std::string_view start = table[kind][kStartColumn].View();
    const auto from = static_cast<std::size_t>(JoinedFrom(known, start) - 1);
    const std::size_t before = start.size() - kStartEnding.size();
    for (const std::size_t place : joinedPlaces) {
      if (place >= from + before && HasFolded(buffer, place - before, start.substr(0, before))) {
        return true;
      }
    }
  }
  return false;
}

// The tags <input, <select and <textarea of `text` in which the common
// ending stands at one of `places` (in order), but no start pattern at their
// start: fields that the patterns miss, mostly because `name` is not the
// first attribute. Each tag counts once for the places of one call.
long long UntakenTags(std::string_view text, std::span<const std::size_t> places) {
  long long count = 0;
  std::size_t counted = std::string_view::npos;  // the tag counted last
  for (const std::size_t at : places) {
    // The tag that the ending stands in: the last "<" before it.
    const void* open = memrchr(text.data(), '<', at);
    if (open == nullptr) continue;
    const auto start = static_cast<std::size_t>(static_cast<const char*>(open) - text.data());
    // Most tags with a name are no field tags (<meta, <a, <form): the byte
    // after "<" tells them. The rest of the tag's name follows it.
    std::string_view rest;
    switch (text[start + 1] | 0x20) {
      case 'i':
        rest = "nput";
        break;
      case 's':
        rest = "elect";
        break;
      case 't':
        rest = "extarea";
        break;
      default:
        continue;
    }
    if (start == counted || !HasFolded(text, start + 2, rest)) continue;
    // <inputs or <selection is no field tag; the ending follows, so the
    // byte after the name is there.
    const std::size_t afterName = start + 2 + rest.size();
    const char after = text[afterName];
    if (after != ' ' && after != '\t' && after != '\r' && after != '\n' && after != '\f' &&
        after != '/') {
      continue;
    }
    // The ending stands inside the tag, not after its end.
    if (std::memchr(text.data() + start, '>', at - start) != nullptr) continue;
    // A start pattern: the ending right after the name, or, for a select,
    // after " multiple".
    if (afterName == at || HasFolded(text, afterName, " name")) continue;
    if (rest == "elect" && HasFolded(text, afterName, " multiple name")) continue;
    ++count;
    counted = start;
  }
  return count;
}

}  // namespace

TagTable BuildTagTable() {
  TagTable table;
  table[1] = {Text(), Text("<input name"), Text(">")};
  table[2] = {Text(), Text("<textarea name"), Text("</textarea>")};
  table[3] = {Text(), Text("<select name"), Text("</select>")};
  table[4] = {Text(), Text("<select multiple name"), Text("</select>")};
  return table;
}

namespace {

// Every place of the common ending in `text` from `from` on, in order, each
// plus `shift`, added to `places`.
void AddEndingPlaces(std::string_view text, std::size_t from, std::size_t shift,
                     std::vector<std::size_t>& places) {
  while (from + kStartEnding.size() <= text.size()) {
    const std::size_t found = FindFolded(text.substr(from), kStartEnding);
    if (found == std::string_view::npos) return;
    places.push_back(shift + from + found);
    from += found + 1;
  }
}

// Where each start pattern first stands in `buffer`, the last bytes of the
// line whose places of the common ending are `linePlaces`: as FindLowerEach
// finds them, from those places instead of a search, and with its store
// check.
void StartsInLine(std::string_view buffer, std::size_t lineSize,
                  std::span<const std::size_t> linePlaces,
                  std::span<const std::string_view> patterns, std::span<int> starts) {
  CheckLowerRoom(buffer);
  const std::size_t offset = lineSize - buffer.size();
  std::size_t left = patterns.size();
  for (int& start : starts) start = 0;
  for (const std::size_t place : linePlaces) {
    if (left == 0) return;
    if (place < offset) continue;
    const std::size_t at = place - offset;
    for (std::size_t j = 0; j < patterns.size(); ++j) {
      const std::size_t before = patterns[j].size() - kStartEnding.size();
      if (starts[j] != 0 || before > at) continue;
      if (HasFolded(buffer, at - before, patterns[j].substr(0, before))) {
        starts[j] = static_cast<int>(at - before) + 1;
        --left;
      }
    }
  }
}

// The first place of the common ending in `joined` that begins before one
// of its joins (after the `keep` bytes of the buffer, and after each line
// but the last) and ends after it, or npos. Only such a place can stand in
// it: the lines that LinesWithout gives hold none, trimmed or not, and one
// that lies in the kept bytes is no new place.
std::size_t EndingAcrossJoins(std::string_view joined, std::size_t keep,
                              std::span<const ScanState::AheadLine> ahead) {
  // Its first byte is a blank, which no other byte folds to.
  static_assert(kStartEnding.front() == ' ');
  const std::size_t size = kStartEnding.size();
  std::size_t looked = 0;  // every place that begins before it was looked at
  auto across = [&](std::size_t join) {
    for (std::size_t at = std::max(looked, join - std::min(join, size - 1));
         at < join && at + size <= joined.size(); ++at) {
      if (joined[at] == ' ' && HasFolded(joined, at, kStartEnding)) return at;
    }
    looked = join;
    return std::string_view::npos;
  };
  if (const std::size_t at = across(keep); at != std::string_view::npos) return at;
  for (std::size_t i = 0; i + 1 < ahead.size(); ++i) {
    if (const std::size_t at = across(ahead[i].joinedEnd); at != std::string_view::npos) return at;
  }
  return std::string_view::npos;
}

}  // namespace

void PassPlainLines(int number, const ScanState& state) {
  if (!state.pendingFlag && state.buffer.Empty() && PassingFits()) {
    PassLinesWithout(number, kStartEnding);
  }
}

// How far ahead JoinLinesAhead looks at once, in bytes read.
constexpr std::size_t kJoinedAhead = 8192;

void JoinLinesAhead(int number, TextView& line, const TagTable& table, ScanState& state) {
  if (!state.pendingFlag) return;
  // Lines that hold the common ending, and those that are not read where
  // they lie, are left to be read one by one. The lines ahead are taken a
  // few kilobytes at a time: those past the tag's end would be found,
  // trimmed and joined for nothing.
  const std::span<const WholeLine> lines = LinesWithout(number, kStartEnding, kJoinedAhead);
  if (lines.empty()) return;
  const std::string_view endPattern = table[state.pendingKind][kEndColumn].View();
  // The joined text from the last bytes of the buffer on, where a pattern
  // can begin that the joining completes.
  const std::string_view buffer = state.buffer.View();
  const std::size_t keep =
      std::min(buffer.size(), std::max(endPattern.size(), kStartEnding.size()) - 1);
  std::string& joined = state.joinedAhead;
  joined.assign(buffer.substr(buffer.size() - keep));
  std::vector<ScanState::AheadLine>& ahead = state.aheadLines;
  ahead.clear();
  for (const WholeLine& whole : lines) {
    const std::string_view trimmed = TrimBlanks(whole.bytes);
    joined += trimmed;
    ahead.push_back({joined.size(), trimmed});
  }
  // The first line that would find the end pattern or a new place of the
  // common ending is left to be read, and so is every line after it: the
  // joined text holds no end but where a line completes it (the buffer holds
  // none), and a place that begins in the kept bytes but does not end there
  // is new.
  std::size_t firstFound = std::string::npos;  // where it ends in `joined`
  if (const std::size_t end = FindFolded(joined, endPattern); end != std::string::npos) {
    firstFound = end + endPattern.size();
  }
  if (const std::size_t place = EndingAcrossJoins(joined, keep, ahead);
      place != std::string::npos) {
    firstFound = std::min(firstFound, place + kStartEnding.size());
  }
  std::size_t count = 0;
  while (count < ahead.size() && ahead[count].joinedEnd < firstFound) ++count;
  // The lines that the store would hold, joined one by one; the same room
  // then holds the steps below: the last line taken in hand, then the buffer
  // joined.
  auto fits = [&](std::size_t taken) {
    return JoiningFits(buffer.size(), static_cast<std::size_t>(line.Length()),
                       buffer.size() + ahead[taken - 1].joinedEnd - keep);
  };
  while (count > 0 && !fits(count)) --count;
  if (count == 0) return;
  const ScanState::AheadLine& last = ahead[count - 1];
  line = TextView(last.trimmed);
  state.buffer += std::string_view(joined).substr(keep, last.joinedEnd - keep);
  TakeLines(number, count);
}

void FindTags(std::string_view line, const TagTable& table, ScanState& state,
              const LineInRead& read) {
  // The places of the common ending in the line, found once: every search of
  // the line below works from them.
  // Most lines lie in the bytes read, whose index holds the places; a line
  // read across reads is searched.
  std::vector<std::size_t>& linePlaces = state.linePlaces;
  linePlaces.clear();
  if (!MarksInLine(read, line, kStartEnding, linePlaces)) AddEndingPlaces(line, 0, 0, linePlaces);
  // Whether the buffer is the end of the line, so that the places tell it.
  bool bufferInLine = true;
  if (state.pendingFlag) {
    // No separator: the line break and the trimmed blanks are lost.
    const int known = state.buffer.Length();
    state.buffer += line;
    // The places that are new in the buffer: those across the join, then the
    // line's. Missed tags are counted there.
    const auto joined = static_cast<std::size_t>(known);
    const std::size_t straddle = std::min(joined, kStartEnding.size() - 1);
    std::vector<std::size_t>& joinedPlaces = state.joinedPlaces;
    joinedPlaces.clear();
    AddEndingPlaces(state.buffer.View().substr(0, joined + kStartEnding.size() - 1),
                    joined - straddle, 0, joinedPlaces);
    for (const std::size_t place : linePlaces) joinedPlaces.push_back(joined + place);
    state.untakenTags += UntakenTags(state.buffer, joinedPlaces);
    const Text& endPattern = table[state.pendingKind][kEndColumn];
    // A pending buffer holds no end pattern, so the end can stand only in the
    // bytes just joined, or begin before them by less than its length: a
    // list of k lines is not searched k times from its start. The search is
    // charged for the whole buffer all the same.
    const int p = FindLower(JoinedFrom(known, endPattern), state.buffer, endPattern);
    if (p > 0) {
      // What is left of the buffer follows the end, which ends in the line.
      ContinuedTagOptions(CompleteTag(state, p, endPattern));
    } else if (!EarlierKindJoined(state, known, table, joinedPlaces)) {
      // The kind loop below would find the pending tag at the buffer's start
      // and its end missing again, and its store checks are the one just
      // passed, on the same buffer: it would change nothing.
      return;
    } else {
      bufferInLine = false;
    }
  } else {
    CheckLowerRoom(line);
    if (linePlaces.empty()) {
      ReplaceUnread(line, state);
      return;
    }
    state.buffer = Text(line);
    state.unkeptBuffer.Resize(0);
    state.untakenTags += UntakenTags(line, linePlaces);
  }
  // Where each kind's start pattern first stands in the buffer: the four
  // searches of the kind loop, made together (the patterns share their
  // ending), and made again whenever a tag has changed the buffer.
  std::array<std::string_view, kKindCount> startPatterns;
  for (int kind = 1; kind <= kKindCount; ++kind) {
    startPatterns[kind - 1] = table[kind][kStartColumn];
  }
  std::array<int, kKindCount> starts;
  auto findStarts = [&] {
    if (bufferInLine) {
      StartsInLine(state.buffer, line.size(), linePlaces, startPatterns, starts);
    } else {
      FindLowerEach(state.buffer, startPatterns, starts);
    }
  };
  findStarts();
  int k = 1;
  while (k <= kKindCount) {
    const int s = starts[k - 1];
    if (s == 0) {
      ++k;
      continue;
    }
    state.pendingFlag = true;
    state.pendingKind = k;
    // Drops everything before the tag, a tag of a later kind included.
    state.buffer = MidText(state.buffer, s);
    const Text& endPattern = table[k][kEndColumn];
    const int p = FindLower(state.buffer, endPattern);
    if (p == 0) return;  // continues on a later line
    SingleLineField(CompleteTag(state, p, endPattern));
    findStarts();
  }
}

}  // namespace feldkorb
