#include "frame/store.h"

#include <string_view>

namespace feldkorb {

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
    GiveRoom(StoreRoom(Length()));
    bytes_ = other.bytes_;
    other.bytes_ = {};
  }
  return *this;
}

void TextView::Narrow(std::size_t offset, std::size_t count) {
  ReplaceTextRoom(Length(), count);
  bytes_ = std::string_view(bytes_.data() + offset, count);
}

JoinRoom::JoinRoom(std::initializer_list<JoinPiece> pieces) {
  if (pieces.size() > kMaxPieces) FatalError(kIllegalCall);
  for (auto piece = pieces.end(); piece != pieces.begin();) {
    --piece;
    if (piece->madeForJoin) Take(static_cast<int>(piece->bytes.size()));
  }
  int joined = -1;
  for (const JoinPiece& piece : pieces) {
    pieces_[count_++] = piece.bytes;
    length_ += piece.bytes.size();
    if (joined < 0) {
      joined = static_cast<int>(piece.bytes.size());
      continue;
    }
    joined += static_cast<int>(piece.bytes.size());
    if (joined > kMaxTextLength) FatalError(kIllegalCall);
    Take(joined);
  }
}

void JoinRoom::Take(int length) {
  TakeRoom(StoreRoom(length), kStoreFull);
  held_.room += StoreRoom(length);
}

}  // namespace feldkorb
