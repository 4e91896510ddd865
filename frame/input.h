// The input buffer of a channel: the file taken from the system 64 KiB at a
// time and handed out byte by byte as reads of its 512-byte blocks would give
// it, with the end of the data (the end of the file, or the first 1Ah, after
// which nothing is read). A break request is looked at before each read, so
// a long input never holds it up.
#ifndef FELDKORB_FRAME_INPUT_H_
#define FELDKORB_FRAME_INPUT_H_

#include "frame/channel_state.h"

namespace feldkorb::channel_state {

// Reads on in the file; false at its end, which sets the end flag.
bool FillBlock(Channel& channel);

// PeekByte where the byte is not at hand: the end, a read, or 1Ah.
[[gnu::noinline]] int PeekByteSlowly(Channel& channel);

// The next byte without taking it, or -1 at the end of the data.
inline int PeekByte(Channel& channel) {
  if (!channel.endFlag && channel.position < channel.length) {
    const auto byte = static_cast<unsigned char>(channel.input[channel.position]);
    if (byte != 0x1A) return byte;
  }
  return PeekByteSlowly(channel);
}

}  // namespace feldkorb::channel_state

#endif  // FELDKORB_FRAME_INPUT_H_
