// Line reading: the rule of a line's end (CR, LF, NUL, 1Ah), written once
// for the reader, the run finder and the count of a line too long for the
// store; the one line reader with its short-line path, and the count of the
// lines read that the hint of a line too long for the store names. The public calls (ReadLine,
// ReadTrimmedLine, AtEnd) are in frame/channels.h; this is what the rest of
// the channel layer needs of the reader.
#ifndef FELDKORB_FRAME_LINES_H_
#define FELDKORB_FRAME_LINES_H_

#include <cstddef>

#include "frame/channel_state.h"

namespace feldkorb::channel_state {

// The rule of a line, the one place it is written. A line runs up to a CR,
// which ends it and takes one LF right after it along (CR LF); an LF goes
// into the line, and so does a CR that comes directly after an LF that went
// into it; a NUL is read and dropped, so the byte after it does not come
// directly after an LF. A 1Ah ends the data (the input buffer gives no byte
// from there on), and so ends the line. Everything else goes into the line.
enum class LineByte { kDropped, kKept, kEnd };

// What `byte` does to the line being read; `afterLf`: the last byte that
// went into the line was an LF.
inline LineByte ClassOf(char byte, bool afterLf) {
  if (byte == '\0') return LineByte::kDropped;
  if (byte == '\r' && !afterLf) return LineByte::kEnd;
  return LineByte::kKept;
}

// Whether `byte`, right after the CR that ended a line, belongs to that
// line's end.
inline bool EndsWithTheCr(int byte) { return byte == '\n'; }

// Where the next line begins after the CR at `cr` that ends a line; the
// byte after the CR must be at hand.
inline const char* PastLineEnd(const char* cr) { return cr + (EndsWithTheCr(cr[1]) ? 2 : 1); }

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
