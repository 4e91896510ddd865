#include "frame/store.h"

#include <string_view>

#include "frame/text.h"

namespace feldkorb {
namespace {

int storeUsed = 0;

inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

int StoreUsed() { return storeUsed; }
bool StoreFits(int bytes) { return bytes <= kStoreSize - storeUsed; }

void TakeRoom(int bytes, Error error) {
  if (!StoreFits(bytes)) FatalError(error);
  storeUsed += bytes;
}

void GiveRoom(int bytes) { storeUsed -= bytes; }

void TakeTextRoom(std::size_t length) {
  if (length > static_cast<std::size_t>(kMaxTextLength)) FatalError(kIllegalCall);
  TakeRoom(StoreRoom(static_cast<int>(length)), kStoreFull);
}

void ReplaceTextRoom(int from, std::size_t to) {
  TakeRoom(StoreRoom(static_cast<int>(to)), kStoreFull);
  GiveRoom(StoreRoom(from));
}

void RequireTextRoom(std::size_t length) {
  if (!StoreFits(StoreRoom(static_cast<int>(length)))) FatalError(kStoreFull);
}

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

TextView::~TextView() { GiveRoom(StoreRoom(Length())); }

void TextView::Narrow(std::size_t offset, std::size_t count) {
  ReplaceTextRoom(Length(), count);
  bytes_ = std::string_view(bytes_.data() + offset, count);
}

TextView Left(std::string_view t, int n, Site site) {
  Enter(site);
  n = Int16(n);
  if (n < 0) FatalError(kIllegalCall);
  return TextView(t.substr(0, static_cast<std::size_t>(n)));
}

TextView Mid(std::string_view t, int p, Site site) { return Mid(t, p, kMaxTextLength, site); }

TextView Mid(std::string_view t, int p, int n, Site site) {
  Enter(site);
  p = Int16(p);
  n = Int16(n);
  if (n < 0 || p < 1) FatalError(kIllegalCall);
  if (static_cast<std::size_t>(p) > t.size()) return TextView();
  return TextView(t.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n)));
}

JoinPiece::JoinPiece(const Text& text) : bytes(text.View()) {}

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

int JoinRoom::Find(std::string_view pat) const { return Search(pat, false); }

int JoinRoom::FindLower(std::string_view pat, Site site) const {
  Enter(site);
  RequireTextRoom(length_);
  return Search(pat, true);
}

// Each piece is searched on its own, then the places that begin in its last
// bytes and run on into the next pieces are tried one by one: they come
// after every place inside the piece, so the first one found is the first.
int JoinRoom::Search(std::string_view pat, bool fold) const {
  if (pat.empty()) return length_ > 0 ? 1 : 0;
  auto byteAt = [this](std::size_t at) {
    for (std::size_t k = 0; k < count_; ++k) {
      if (at < pieces_[k].size()) return pieces_[k][at];
      at -= pieces_[k].size();
    }
    return '\0';
  };
  std::size_t offset = 0;
  for (std::size_t k = 0; k < count_; ++k) {
    const std::string_view piece = pieces_[k];
    const std::size_t inside = fold ? FindFolded(piece, pat) : piece.find(pat);
    if (inside != std::string_view::npos) return static_cast<int>(offset + inside) + 1;
    const std::size_t seam = offset + piece.size();
    for (std::size_t at = seam - std::min(piece.size(), pat.size() - 1); at < seam; ++at) {
      if (at + pat.size() > length_) break;
      std::size_t j = 0;
      while (j < pat.size() && (fold ? Fold(byteAt(at + j)) : byteAt(at + j)) == pat[j]) ++j;
      if (j == pat.size()) return static_cast<int>(at) + 1;
    }
    offset = seam;
  }
  return 0;
}

}  // namespace feldkorb
