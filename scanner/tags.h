// The tag finder: the four kinds of field tag, found by plain
// case-insensitive search for their start and end patterns.
//
// Kinds are searched in table order on each line, and finding a tag drops
// the text before it; a tag whose end is not on its line stays pending and
// takes the following lines until its end comes.
#ifndef FELDKORB_SCANNER_TAGS_H_
#define FELDKORB_SCANNER_TAGS_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame/channels.h"
#include "frame/text.h"
#include "scanner/files.h"  // the tag list, which the finder writes

namespace feldkorb {

inline constexpr int kKindCount = 4;
inline constexpr int kStartColumn = 1;
inline constexpr int kEndColumn = 2;
// What every start pattern ends with: a line without it holds no field tag.
inline constexpr std::string_view kStartEnding = " name";

// What the tag finder works on; one for the whole run.
struct ScanState {
  Text buffer;  // the input not yet consumed by the tag finder
  // The room of a buffer whose bytes were not kept: a line in which no
  // start pattern stands is replaced by the next line unread. Charged as the
  // buffer it stands for; `buffer` is empty meanwhile.
  StoreReservation unkeptBuffer{0};
  bool pendingFlag = false;   // a tag has begun and its end is still missing
  int pendingKind = 0;        // its kind, 1 to 4; read only while pending
  Number fieldCount = 0;      // complete field tags so far
  long long untakenTags = 0;  // field tags that no start pattern took
  // The places of the common ending in the line, and those new in the buffer
  // it was joined onto; kept from line to line, so that they seldom need
  // memory.
  std::vector<std::size_t> linePlaces;
  std::vector<std::size_t> joinedPlaces;
  // The lines ahead that a pending tag takes at once, and their joined text;
  // kept like the places.
  struct AheadLine {
    std::size_t joinedEnd;  // after it, in `joinedAhead`
    std::string_view trimmed;
  };
  std::vector<AheadLine> aheadLines;
  std::string joinedAhead;
};

// Kinds 0 to 4 by columns 0 to 2; row 0 and column 0 stay empty.
using TagTable = std::array<std::array<Text, 3>, kKindCount + 1>;

TagTable BuildTagTable();

// Passes over the lines ahead on channel `number` that do not hold the
// common ending, all but the last of them, where that changes nothing: with
// no tag pending and no line kept, such a line changes nothing but the room
// of the buffer that is not kept, which the next one's replaces. The store
// must hold, beside what it holds, five times the longest of them (three for
// reading it, the trimmed line in hand and the unkept buffer), so that no
// charge of reading or handling one could fail.
void PassPlainLines(int number, const ScanState& state);

// Joins the lines ahead on channel `number` onto the buffer of a pending
// tag at once, as FindTags would join them one by one, where that would do
// nothing else: none of them is to end the tag or bring the common ending
// into the buffer, each is read by ReadTrimmedLine where it lies, and the
// store could hold every charge of the largest buffer. `line` is then the
// last of them, trimmed, as after its read. A long list of options is so not
// handled a line at a time.
void JoinLinesAhead(int number, TextView& line, const TagTable& table, ScanState& state);

// Hands one trimmed input line to the finder. The line is not kept beyond
// the call; its room is the caller's charge. `read`, where known, is the
// read of the channel that the line lies in, whose index gives the places of
// the common ending in it without a search.
void FindTags(std::string_view line, const TagTable& table, ScanState& state,
              const LineInRead& read = {});

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_TAGS_H_
