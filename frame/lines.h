// Line reading: the rules of a line's end (CR, LF, NUL, 1Ah), the one line
// reader with its short-line path, and the count of the lines read that the
// hint of a line too long for the store names. The public calls (ReadLine,
// ReadTrimmedLine, AtEnd) are in frame/channels.h; this is what the rest of
// the channel layer needs of the reader.
#ifndef FELDKORB_FRAME_LINES_H_
#define FELDKORB_FRAME_LINES_H_

#include <cstddef>

#include "frame/channel_state.h"

namespace feldkorb::channel_state {

// Takes `count` whole lines, up to `end`, the last of them `lastLength`
// bytes long, for the count of lines read and the hint of a line too long.
inline void TakeLinesTo(Channel& channel, const char* end, unsigned long count,
                        std::size_t lastLength) {
  channel.lines += count;
  channel.lineLength = lastLength;
  channel.position = static_cast<int>(end - channel.input.data());
}

// The input line in hand when the run ends, for the hint of a line too long
// for the store; a channel closed before the end has none.
void NoteLineInHandAtEnd();

}  // namespace feldkorb::channel_state

#endif  // FELDKORB_FRAME_LINES_H_
