// The output blocks of a channel: the bytes written to it gathered into its
// 512-byte block, and each full block passed to the file, so that a full
// medium or a failed write is met at the block it would be met at.
#ifndef FELDKORB_FRAME_BLOCKS_H_
#define FELDKORB_FRAME_BLOCKS_H_

#include "frame/channel_state.h"

namespace feldkorb::channel_state {

// Passes the block to the file.
void PassBlock(Channel& channel);

}  // namespace feldkorb::channel_state

#endif  // FELDKORB_FRAME_BLOCKS_H_
