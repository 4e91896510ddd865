// The output blocks of a channel: the bytes written to it gathered into its
// 512-byte block, and each full block passed to the file, so that a full
// medium, a file-size limit or a failed write is met at the block it would
// be met at. Past a file's first 64 KiB, passed blocks are held back and
// written up to 64 KiB at once only where no write of them can fail for
// want of room: the room is reserved on the medium ahead (and given back
// past the end at closing) and the file-size limit leaves the whole piece.
// Anywhere else each block goes out on its own.
#ifndef FELDKORB_FRAME_BLOCKS_H_
#define FELDKORB_FRAME_BLOCKS_H_

#include "frame/channel_state.h"

namespace feldkorb::channel_state {

// Passes the block to the file: held back with the blocks before it where
// room is reserved for them, written otherwise (what is held first).
void PassBlock(Channel& channel);
// At closing: the last block passed and what is held written, the room
// reserved past the end given back.
void FinishOutput(Channel& channel);
// Writes what every output channel holds back; before the run waits on
// something outside it.
void WriteHeldBlocks();
// At the start of each run: the file-size limit is read, and room may be
// reserved again.
void StartBlocks();
// Tests only: false sends every block out on its own, as on a medium where
// no room can be reserved.
void AllowGathering(bool allowed);
// Tests only: whether the gathering has stopped for the rest of the run.
bool GatheringStopped();

}  // namespace feldkorb::channel_state

#endif  // FELDKORB_FRAME_BLOCKS_H_
