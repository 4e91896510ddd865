#include "frame/store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace feldkorb {
namespace {

// What an open channel keeps besides its block and its name.
constexpr int kBookkeepingRoom = 64;

#ifndef NDEBUG
// Runs `charges` with every take that does not fit counted instead of
// ending the run, then puts the store back as it was. Stops the program
// where a fast path was admitted that its slow steps would not have been.
template <typename Charges>
void CheckShortcut(const char* shortcut, Charges&& charges) {
  const int used = store_state::used;
  store_state::trial = true;
  store_state::trialFailed = false;
  charges();
  const bool failed = store_state::trialFailed;
  store_state::trial = false;
  store_state::trialFailed = false;
  store_state::used = used;
  if (failed) {
    std::fprintf(stderr, "store: %s admitted where its slow steps do not fit\n", shortcut);
    std::abort();
  }
}

// The slow steps of reading and trimming a line of `length` bytes, as
// NextLine and the trims charge them, nothing trimmed (the most they hold).
void ReadAndTrimCharges(std::size_t length) {
  {
    LineReadCharge charge;
    charge.Whole(length);
  }
  StoreReservation asRead(static_cast<int>(length));
  StoreReservation rightTrimmed(static_cast<int>(length));
  StoreReservation leftTrimmed(static_cast<int>(length));
}
#endif

}  // namespace

int TakeChannelRoom(int blockBytes, std::size_t nameLength) {
  const int room = blockBytes + kBookkeepingRoom + StoreRoom(static_cast<int>(nameLength));
  TakeRoom(room, kOutOfMemory);
  return room;
}

void GiveChannelRoom(int room) { GiveRoom(room); }

void StoreReservation::Resize(int length) {
  const int room = StoreRoom(length);
  TakeRoom(room, kStoreFull);
  GiveRoom(room_);
  room_ = room;
}

TextView::TextView(std::string_view bytes) {
  TakeTextRoom(bytes.size());
  bytes_ = bytes;
}

TextView::TextView(TextView&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = {}; }

TextView& TextView::operator=(TextView&& other) noexcept {
  if (this != &other) {
    GiveTextRoom(Length());
    bytes_ = other.bytes_;
    other.bytes_ = {};
  }
  return *this;
}

void TextView::Narrow(std::size_t offset, std::size_t count) {
  ReplaceTextRoom(Length(), count);
  bytes_ = std::string_view(bytes_.data() + offset, count);
}

void LineReadCharge::Join() {
  if (length_ == joined_) return;
  lineRoom_.Resize(static_cast<int>(length_));
  pieceRoom_.Resize(0);
  joined_ = length_;
}

void LineReadCharge::Add(std::size_t count) {
  while (count > 0) {
    const std::size_t piece = length_ - joined_;
    const std::size_t take = std::min(count, kReadPieceSize - piece);
    length_ += take;
    pieceRoom_.Resize(static_cast<int>(piece + take));
    count -= take;
    if (length_ - joined_ == kReadPieceSize) Join();
  }
}

void LineReadCharge::Finish() {
  Join();
  lineRoom_.Resize(0);
}

void LineReadCharge::Whole(std::size_t count) {
  if (count > kReadPieceSize || length_ > 0) {
    Add(count);
    Finish();
    return;
  }
  // One piece: the piece beside its joined copy is all that is held.
  RequireRoom(2 * StoreRoom(static_cast<int>(count)), kStoreFull);
}

bool ShortLineReadFits(std::size_t length) {
  const bool fits = length <= static_cast<std::size_t>(kShortLineLength) &&
                    StoreFits(3 * StoreRoom(static_cast<int>(length)));
#ifndef NDEBUG
  if (fits) CheckShortcut("reading a short line", [length] { ReadAndTrimCharges(length); });
#endif
  return fits;
}

bool PassingFits() {
  const bool fits = StoreFits(5 * StoreRoom(kShortLineLength));
#ifndef NDEBUG
  if (fits) {
    CheckShortcut("passing lines", [] {
      const StoreReservation lineBefore(kShortLineLength);
      const StoreReservation bufferOfIt(kShortLineLength);
      ReadAndTrimCharges(kShortLineLength);
    });
  }
#endif
  return fits;
}

bool JoiningFits(std::size_t buffer, std::size_t line, std::size_t joined) {
  if (joined > static_cast<std::size_t>(kMaxTextLength)) return false;
  const int held = StoreRoom(static_cast<int>(buffer)) + StoreRoom(static_cast<int>(line));
  const bool fits =
      StoreFits(3 * StoreRoom(kShortLineLength)) &&
      StoreFits(2 * StoreRoom(static_cast<int>(joined)) + 4 * StoreRoom(kShortLineLength) - held);
#ifndef NDEBUG
  if (fits) {
    // The first line beside all that is held; then the last one, where the
    // buffer is largest, beside what is held but the buffer and the line.
    CheckShortcut("joining lines", [buffer, line, joined] {
      ReadAndTrimCharges(kShortLineLength);
      GiveTextRoom(static_cast<int>(buffer));
      GiveTextRoom(static_cast<int>(line));
      StoreReservation bufferBefore(static_cast<int>(joined));
      StoreReservation lineInHand(kShortLineLength);
      ReadAndTrimCharges(kShortLineLength);
      StoreReservation bufferJoined(static_cast<int>(joined));
      bufferBefore.Resize(0);
      RequireTextRoom(joined);
    });
  }
#endif
  return fits;
}

void Joined::TakeSteps() {
  for (auto piece = pieces_.end(); piece != pieces_.begin();) {
    --piece;
    if (piece->made) Take(static_cast<int>(piece->bytes.size()));
  }
  int joined = -1;
  for (const JoinPiece& piece : pieces_) {
    if (joined < 0) {
      joined = static_cast<int>(piece.bytes.size());
      continue;
    }
    joined += static_cast<int>(piece.bytes.size());
    if (joined > kMaxTextLength) FatalError(kIllegalCall);
    Take(joined);
  }
}

void Joined::Take(int length) {
  TakeRoom(StoreRoom(length), kStoreFull);
  held_.room += StoreRoom(length);
}

}  // namespace feldkorb
