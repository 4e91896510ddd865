#include "scanner/tags.h"

#include <cstring>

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

// The line holds no start pattern, so it becomes the buffer unread.
void ReplaceUnread(std::string_view line, ScanState& state) {
  // The search on the line comes before buffer := line; its store check,
  // a lowered copy beside the line and the old buffer, is the copy's own.
  // Without the common ending no start pattern stands in the line, so the
  // kind loop would find nothing, and the next line replaces this buffer
  // unread: its bytes are not copied. The store is charged as the steps
  // below would charge it: the copy beside the old buffer, then the
  // lowered copy of the loop's searches beside it.
  state.unkeptBuffer.Resize(static_cast<int>(line.size()));
  if (!state.buffer.Empty()) state.buffer = Text();
  const StoreReservation lowered(static_cast<int>(line.size()));
}

// Whether `text` begins with the lower-case `pattern`, A to Z folded.
bool StartsFolded(std::string_view text, std::string_view pattern) {
  if (text.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char byte = text[i];
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte + 32);
    if (byte != pattern[i]) return false;
  }
  return true;
}

// The tags <input, <select and <textarea in `line` at which no start pattern
// stands: fields the patterns miss, mostly because `name` is not the first
// attribute.
long long UntakenTags(std::string_view line) {
  static constexpr std::string_view kTagNames[] = {"<input", "<select", "<textarea"};
  static constexpr std::string_view kStarts[] = {"<input name", "<textarea name", "<select name",
                                                 "<select multiple name"};
  long long count = 0;
  for (const char* at = static_cast<const char*>(std::memchr(line.data(), '<', line.size()));
       at != nullptr;) {
    const std::string_view rest(at, static_cast<std::size_t>(line.data() + line.size() - at));
    for (const std::string_view tagName : kTagNames) {
      if (!StartsFolded(rest, tagName)) continue;
      // <inputs or <selection is no field tag.
      const char after = rest.size() > tagName.size() ? rest[tagName.size()] : ' ';
      if (std::strchr(" \t\r\n\f>/", after) == nullptr || after == '\0') break;
      bool taken = false;
      for (const std::string_view start : kStarts) taken = taken || StartsFolded(rest, start);
      count += taken ? 0 : 1;
      break;
    }
    at = static_cast<const char*>(std::memchr(at + 1, '<', rest.size() - 1));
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

void FindTags(std::string_view line, const TagTable& table, ScanState& state) {
  if (state.pendingFlag) {
    // Only a line that holds the common ending can hold a tag to count.
    if (FindFolded(line, kStartEnding) != std::string_view::npos) {
      state.untakenTags += UntakenTags(line);
    }
    // No separator: the line break and the trimmed blanks are lost.
    state.buffer += line;
    const Text& endPattern = table[state.pendingKind][kEndColumn];
    const int p = FindLower(state.buffer, endPattern);
    if (p > 0) ContinuedTagOptions(CompleteTag(state, p, endPattern));
  } else if (FindLower(line, kStartEnding) == 0) {
    ReplaceUnread(line, state);
    return;
  } else {
    state.untakenTags += UntakenTags(line);
    state.buffer = Text(line);
    state.unkeptBuffer.Resize(0);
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

void FindTagsWithoutEnding(std::string_view line, const TagTable& table, ScanState& state) {
  if (state.pendingFlag) return FindTags(line, table, state);
  CheckLowerRoom(line);
  ReplaceUnread(line, state);
}

}  // namespace feldkorb
