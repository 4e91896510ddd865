// What an open channel keeps, shared by the files of the channel layer and by
// none outside it: the table of the numbers 1 to 255, and the steps that
// every part of the layer takes on a channel (finding it by its number,
// giving it up when a transfer fails). The public calls are in
// frame/channels.h; each file of the layer defines its own of them.
#ifndef FELDKORB_FRAME_CHANNEL_STATE_H_
#define FELDKORB_FRAME_CHANNEL_STATE_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "frame/channel_basics.h"
#include "frame/failure.h"
#include "frame/read_index.h"

namespace feldkorb::channel_state {

// An input channel takes its file from the system this much at a time and
// hands the bytes out in order, as reads of 512-byte blocks would give them:
// a system call per block would cost more than the scan of its bytes.
inline constexpr std::size_t kReadSize = 64 * 1024;

struct Channel {
  bool open = false;
  Mode mode = Mode::kInput;
  int fd = -1;
  int room = 0;
  std::string shownName;               // as the system was given it, for the hints
  std::array<char, kBlockSize> block;  // output
  // Input: what the last read of the file gave, with kIndexSlack bytes more
  // for the index of the read.
  std::vector<char> input;
  int length = 0;           // bytes in the block, or in `input`
  int position = 0;         // input: the next byte not read yet
  unsigned long fills = 0;  // input: reads of the file so far
  bool endFlag = false;
  // Input: a line that cannot be handed out where it lies in `input` (it
  // holds a NUL or an LF, or it runs on past the bytes read) is gathered
  // here; kept from line to line, so that it seldom needs memory.
  std::string line;
  // Input: the whole lines ahead that the run finder last gave a caller to
  // join (LinesWithout), valid while the channel stays where it found them.
  std::vector<WholeLine> linesAhead;
  int linesAheadFrom = -1;
  // Input: the line ends and the places of a mark in the bytes read, made
  // for a read when the run finder or the tag finder first asks.
  ReadIndex index;
  // Input, for the hint of a line too long for the store: lines begun so
  // far, the length of the last one as far as it was read, and whether it
  // was still being read.
  unsigned long lines = 0;
  std::size_t lineLength = 0;
  bool lineOpen = false;
  // Output, where blocks are gathered (frame/blocks.cpp): the bytes handed
  // to the file so far, the end of the room reserved for it on the medium,
  // the passed blocks held back, and whether this file takes one block at a
  // time from now on.
  long long written = 0;
  long long reserved = 0;
  std::vector<char> held;
  std::size_t heldLength = 0;
  bool oneAtATime = false;
};

// In the header, so that the lookup every line makes is inlined.
inline std::array<Channel, 256> channels;

inline Channel& OpenNumber(int number) {
  if (number < 1 || number > 255 || !channels[number].open) FatalError(kBadFileName);
  return channels[number];
}

// Frees the number and the room; the file is closed.
void Release(Channel& channel);

// A failed read, write or close of the file `name`: its error, and the file
// named where the error does not tell the cause.
[[noreturn]] void FailTransfer(const std::string& name, int error);
// A failed read or write: the channel is closed at once, with what fitted.
[[noreturn]] void FailTransfer(Channel& channel, int error);

}  // namespace feldkorb::channel_state

#endif  // FELDKORB_FRAME_CHANNEL_STATE_H_
