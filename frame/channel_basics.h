// What a channel's callers and its own state share: the two directions of a
// channel, the size of its blocks and the whole lines that the run finder
// hands out. Apart from frame/channels.h, so that
// the state of the channel layer (frame/channel_state.h) needs nothing of
// the calls that the layer's files define.
#ifndef FELDKORB_FRAME_CHANNEL_BASICS_H_
#define FELDKORB_FRAME_CHANNEL_BASICS_H_

#include <string_view>

namespace feldkorb {

enum class Mode { kInput, kOutput };

inline constexpr int kBlockSize = 512;

// A whole line lying in the bytes read: its bytes without its line end, and
// where the next line begins.
struct WholeLine {
  std::string_view bytes;
  const char* next;
};

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_CHANNEL_BASICS_H_
