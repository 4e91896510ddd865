// The tag finder: the four kinds of field tag, found by plain
// case-insensitive search for their start and end patterns.
//
// Kinds are searched in table order on each line, and finding a tag drops
// the text before it; a tag whose end is not on its line stays pending and
// takes the following lines until its end comes.
#ifndef FELDKORB_SCANNER_TAGS_H_
#define FELDKORB_SCANNER_TAGS_H_

#include <array>
#include <string_view>

#include "frame/channels.h"
#include "frame/text.h"
#include "scanner/run.h"

namespace feldkorb {

inline constexpr int kKindCount = 4;
inline constexpr int kStartColumn = 1;
inline constexpr int kEndColumn = 2;
// What every start pattern ends with: a line without it holds no field tag.
inline constexpr std::string_view kStartEnding = " name";

// Kinds 0 to 4 by columns 0 to 2; row 0 and column 0 stay empty.
using TagTable = std::array<std::array<Text, 3>, kKindCount + 1>;

TagTable BuildTagTable();

// Hands one trimmed input line to the finder. The line is not kept beyond
// the call; its room is the caller's charge. `next`, where known, gives the
// bytes read from the line's start on, over which the finder looks for the
// common ending a stretch at a time instead of line by line.
void FindTags(std::string_view line, const TagTable& table, ScanState& state,
              const BytesAhead& next = {});

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_TAGS_H_
