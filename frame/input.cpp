// The input buffer: the reads of the file and the end of the data.
#include "frame/input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "frame/hints.h"

namespace feldkorb::channel_state {

bool FillBlock(Channel& channel) {
  // A long input, or a long stretch of bytes that make no line, never holds
  // up a request to end the run.
  BreakCheck();
  ssize_t got;
  do {
    got = read(channel.fd, channel.input.data(), kReadSize);
  } while (got < 0 && errno == EINTR);
  if (got < 0) FailTransfer(channel, errno);
  channel.position = 0;
  channel.linesAheadFrom = -1;  // the lines found lay in the bytes read before
  channel.index.fill = 0;       // and so did what the index holds
  channel.length = static_cast<int>(got);
  ++channel.fills;
  if (got == 0) channel.endFlag = true;
  // What the page is shows in its first block.
  if (channel.fills == 1)
    NoteFirstBytes(std::string_view(channel.input.data(), std::min<std::size_t>(got, kBlockSize)));
  return got > 0;
}

int PeekByteSlowly(Channel& channel) {
  if (channel.endFlag) return -1;
  if (channel.position == channel.length && !FillBlock(channel)) return -1;
  const auto byte = static_cast<unsigned char>(channel.input[channel.position]);
  if (byte == 0x1A) {
    channel.endFlag = true;
    return -1;
  }
  return byte;
}

}  // namespace feldkorb::channel_state
