// What a channel's callers and its own state share: the two directions of a
// channel and the size of its blocks. Apart from frame/channels.h, so that
// the state of the channel layer (frame/channel_state.h) needs nothing of
// the calls that the layer's files define.
#ifndef FELDKORB_FRAME_CHANNEL_BASICS_H_
#define FELDKORB_FRAME_CHANNEL_BASICS_H_

namespace feldkorb {

enum class Mode { kInput, kOutput };

inline constexpr int kBlockSize = 512;

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_CHANNEL_BASICS_H_
