// The store charge of reading a line: what the text store holds while a
// line is gathered, apart from where its bytes are kept, so that a line
// gathered in a buffer and one handed out where it lies are charged alike.
#ifndef FELDKORB_FRAME_LINE_CHARGE_H_
#define FELDKORB_FRAME_LINE_CHARGE_H_

#include <algorithm>
#include <cstddef>

#include "frame/channels.h"
#include "frame/store.h"

namespace feldkorb::channel_state {

// ReadLine gathers a line in pieces of this size, joined onto the line: a
// short line is a line of one piece.
inline constexpr std::size_t kPieceSize = kShortLineLength;

// A line is gathered in pieces of 255 bytes, each joined onto the line read
// so far. The store is charged for the piece as a Text of its own until it is
// joined, and for the joined copy beside the old line, so that it holds the
// line about twice meanwhile. This is that charge alone: where the bytes are
// kept is the reader's matter, and a line handed out where it lies is charged
// the same.
struct LineCharge {
  std::size_t length = 0;         // the line so far, its last piece included
  std::size_t joined = 0;         // bytes already joined onto the line
  StoreReservation lineRoom{0};   // the joined line
  StoreReservation pieceRoom{0};  // the piece being gathered

  void Join() {
    if (length == joined) return;
    lineRoom.Resize(static_cast<int>(length));
    pieceRoom.Resize(0);
    joined = length;
  }
  void Add(std::size_t count) {
    while (count > 0) {
      const std::size_t piece = length - joined;
      const std::size_t take = std::min(count, kPieceSize - piece);
      length += take;
      pieceRoom.Resize(static_cast<int>(piece + take));
      count -= take;
      if (length - joined == kPieceSize) Join();
    }
  }
  // The last piece joined; the line's own room is then the caller's to take.
  void Finish() {
    Join();
    lineRoom.Resize(0);
  }
  // Add(count), then Finish(), for a line of one piece: its piece beside its
  // joined copy is all that the store must hold meanwhile.
  void Whole(std::size_t count) {
    if (count > kPieceSize || length > 0) {
      Add(count);
      Finish();
    } else if (!StoreFits(2 * StoreRoom(static_cast<int>(count)))) {
      FatalError(kStoreFull);
    }
  }
};

}  // namespace feldkorb::channel_state

#endif  // FELDKORB_FRAME_LINE_CHARGE_H_
