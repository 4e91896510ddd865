// Numbered text files, the channels 1 to 255.
//
// - Reading: a CR ends a line and takes one LF after it; an LF, and a CR
//   right after an LF, stay in the line; NUL is dropped; the first 1Ah ends
//   the data, and nothing after it is ever read.
// - Writing: lines end with CR LF; an output file holds exactly what was
//   written to it, emptied when its first block or its closing reaches it.
// - Files are written 512 bytes at a time; an input file is read 64 KiB at a
//   time and handed out as its 512-byte blocks would be. Each open channel
//   takes the room of one block (and its name) from the text store.
// - Every failure ends the run through FatalError; every end of the run
//   closes what is still open, so what was written reaches its file.
#ifndef FELDKORB_FRAME_CHANNELS_H_
#define FELDKORB_FRAME_CHANNELS_H_

#include <initializer_list>
#include <optional>
#include <string_view>

#include "frame/failure.h"
#include "frame/text.h"

namespace feldkorb {

enum class Mode { kInput, kOutput };

inline constexpr int kBlockSize = 512;

// Registers the closing of all channels as an end-of-run action.
void StartChannels();

void OpenChannel(Mode mode, int number, const Text& fileName, Site site = Site::current());
// The next line without its line end; error 62 at the end of the data.
Text ReadLine(int number, Site site = Site::current());
// The same line, charged the same, without a copy: the view stays valid
// until the next ReadLine, ReadLineView or AtEnd on the channel.
TextView ReadLineView(int number, Site site = Site::current());
// A line that PeekShortLine gives: its bytes, and the bytes read after it
// (the line included), which stay where they lie until the channel reads on
// in its file; every read counts one more `fill`.
struct ShortLine {
  std::string_view bytes;
  std::string_view ahead;
  unsigned long fill = 0;
};
// The next line, when it is one of at most 255 bytes that ReadLineView would
// hand out where it lies: its bytes, neither taken nor charged; nothing for
// any other line and at the end of the data. Valid as ReadLineView's view.
std::optional<ShortLine> PeekShortLine(int number, Site site = Site::current());
// Takes `line`, which PeekShortLine has just given, as ReadLineView would but
// without its charges: the caller has made sure that they would fit. Such a
// line is charged only by the check that the store could hold it twice, as
// gathered and as its own copy, and then as the view's own room.
void TakeShortLine(int number, std::string_view line);
// Whether the next ReadLine would meet the end of the data; reads at most
// one byte ahead and gives it back.
bool AtEnd(int number, Site site = Site::current());
void CloseChannel(int number, Site site = Site::current());
void CloseAll(Site site = Site::current());

// The bytes of a WriteLine or WriteText to channel `number`.
void WriteToChannel(int number, std::initializer_list<std::string_view> items, bool endLine);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_CHANNELS_H_
