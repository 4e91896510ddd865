#include "scanner/tags.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/console.h"
#include "scanner/fields.h"
#include "scanner/values.h"

namespace feldkorb {
namespace {

// The same for single-line and continued tags: the tag text up to the end
// pattern at `p` goes to the tag list, its name is cut and echoed, it is
// counted, and the buffer keeps what follows the end pattern.
Field CompleteTag(ScanState& state, int p, const Text& endPattern) {
  const Text tagText = LeftText(state.buffer, p - 1);
  WriteLine(kTagList, {tagText});
  Field field = CutName(tagText);
  EchoName(field.fieldName);
  state.fieldCount = state.fieldCount + 1;
  state.buffer = MidText(state.buffer, TextLength(endPattern) + p);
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

// Whether the start pattern of a kind before the pending one stands in the
// bytes joined onto the first `known` of the buffer. The buffer holds none
// before them: the pending tag was taken as the first kind found.
bool EarlierKindJoined(const ScanState& state, int known, const TagTable& table) {
  for (int kind = 1; kind < state.pendingKind; ++kind) {
    const std::string_view start = table[kind][kStartColumn].View();
    const auto from = static_cast<std::size_t>(JoinedFrom(known, start) - 1);
    if (FindFolded(state.buffer.View().substr(from), start) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Whether `text` holds the lower-case `pattern` at `at`, A to Z folded.
bool HasFolded(std::string_view text, std::size_t at, std::string_view pattern) {
  if (text.size() < at + pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    const unsigned folded = static_cast<unsigned>(byte - 'A') < 26u ? byte | 0x20u : byte;
    if (folded != static_cast<unsigned char>(pattern[i])) return false;
  }
  return true;
}

// The tags <input, <select and <textarea of `text` in which the common
// ending stands at a place that begins in [from, to), but no start pattern
// at their start: fields that the patterns miss, mostly because `name` is
// not the first attribute. Each tag counts once for the places of one call.
long long UntakenTags(std::string_view text, std::size_t from, std::size_t to) {
  long long count = 0;
  std::size_t counted = std::string_view::npos;  // the tag counted last
  for (std::size_t at = from; at < to; ++at) {
    // Only the bytes that a place beginning before `to` can take.
    const std::size_t found =
        FindFolded(text.substr(at, to - at + kStartEnding.size() - 1), kStartEnding);
    if (found == std::string_view::npos) break;
    at += found;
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

void Find(std::string_view line, bool endingInLine, const TagTable& table, ScanState& state) {
  if (state.pendingFlag) {
    // No separator: the line break and the trimmed blanks are lost.
    const int known = state.buffer.Length();
    state.buffer += line;
    // Missed tags are counted where the common ending newly stands: in the
    // line, or across the join.
    const auto joined = static_cast<std::size_t>(known);
    const std::size_t straddle = kStartEnding.size() - 1;
    state.untakenTags += UntakenTags(state.buffer, joined - std::min(joined, straddle),
                                     endingInLine ? state.buffer.View().size() : joined);
    const Text& endPattern = table[state.pendingKind][kEndColumn];
    // A pending buffer holds no end pattern, so the end can stand only in the
    // bytes just joined, or begin before them by less than its length: a
    // list of k lines is not searched k times from its start. The search is
    // charged for the whole buffer all the same.
    const int p = FindLower(JoinedFrom(known, endPattern), state.buffer, endPattern);
    if (p > 0) {
      ContinuedTagOptions(CompleteTag(state, p, endPattern));
    } else if (!EarlierKindJoined(state, known, table)) {
      // The kind loop below would find the pending tag at the buffer's start
      // and its end missing again, and its store checks are the one just
      // passed, on the same buffer: it would change nothing.
      return;
    }
  } else if (FindLower(line, kStartEnding) == 0) {
    ReplaceUnread(line, state);
    return;
  } else {
    state.buffer = Text(line);
    state.unkeptBuffer.Resize(0);
    state.untakenTags += UntakenTags(line, 0, line.size());
  }
  // Where each kind's start pattern first stands in the buffer: the four
  // searches of the kind loop, made together (the patterns share their
  // ending), and made again whenever a tag has changed the buffer.
  std::array<std::string_view, kKindCount> startPatterns;
  for (int kind = 1; kind <= kKindCount; ++kind) {
    startPatterns[kind - 1] = table[kind][kStartColumn];
  }
  std::array<int, kKindCount> starts;
  FindLowerEach(state.buffer, startPatterns, starts);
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
    FindLowerEach(state.buffer, startPatterns, starts);
  }
}

}  // namespace

void FindTags(std::string_view line, const TagTable& table, ScanState& state) {
  Find(line, true, table, state);
}

void FindTagsWithoutEnding(std::string_view line, const TagTable& table, ScanState& state) {
  if (state.pendingFlag) return Find(line, false, table, state);
  CheckLowerRoom(line);
  ReplaceUnread(line, state);
}

}  // namespace feldkorb
