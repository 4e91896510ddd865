// The text store: 60,170 bytes from which every live Text takes its room.
//
// - A Text of n bytes takes StoreRoom(n); a result that does not fit ends the
//   run with error 14, a Text longer than 32767 bytes with error 5.
// - A step that holds bytes without copying them (a view, a join that is not
//   made, a buffer whose bytes are not kept) is charged here as the Text it
//   stands for, from where that Text would be made to where it would be freed,
//   so every error comes at the same moment as with the copies.
// - Callers say what they make, search or join; this module says what that
//   costs. Where a charge relies on an argument, it is written once, at the
//   charge: the order of a join's copies at JoinRoom, the peak of a line as
//   read and trimmed at the line reader (frame/channels.cpp).
#ifndef FELDKORB_FRAME_STORE_H_
#define FELDKORB_FRAME_STORE_H_

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "frame/failure.h"

namespace feldkorb {

class Text;

inline constexpr int kStoreSize = 60170;
inline constexpr int kMaxTextLength = 32767;

// The room a Text of `length` bytes occupies: length + 2 rounded up to even,
// nothing for the empty Text.
constexpr int StoreRoom(int length) { return length == 0 ? 0 : (length + 3) & ~1; }
// The bytes in use, in the header so that the checks every line makes are
// inlined; only the functions below change it.
namespace store_state {
inline int used = 0;
}  // namespace store_state

// Bytes of the store in use now.
inline int StoreUsed() { return store_state::used; }
// Whether `bytes` more would still fit beside what is in use.
inline bool StoreFits(int bytes) { return bytes <= kStoreSize - store_state::used; }
// Takes `bytes` of the store, or ends the run with `error`.
inline void TakeRoom(int bytes, Error error) {
  if (!StoreFits(bytes)) FatalError(error);
  store_state::used += bytes;
}
inline void GiveRoom(int bytes) { store_state::used -= bytes; }

// The room of a new Text of `length` bytes: error 5 past the Text limit, 14
// when the store cannot hold it.
inline void TakeTextRoom(std::size_t length) {
  if (length > static_cast<std::size_t>(kMaxTextLength)) FatalError(kIllegalCall);
  TakeRoom(StoreRoom(static_cast<int>(length)), kStoreFull);
}
// A Text of `from` bytes that becomes one of `to` bytes: the new value is
// made beside the old one, then the old one is freed.
inline void ReplaceTextRoom(int from, std::size_t to) {
  TakeRoom(StoreRoom(static_cast<int>(to)), kStoreFull);
  GiveRoom(StoreRoom(from));
}
// A Text of `length` bytes that a step needs only while it runs and never
// keeps (the lowered copy that a case-insensitive search reads): error 14
// unless it would fit beside what is held. Nothing is taken.
inline void RequireTextRoom(std::size_t length) {
  if (!StoreFits(StoreRoom(static_cast<int>(length)))) FatalError(kStoreFull);
}

// Room charged for a Text that is held as a position into another one, or
// whose bytes are not kept at all: the store sees it as the copy it stands
// for.
class StoreReservation {
 public:
  explicit StoreReservation(int length) { Resize(length); }
  StoreReservation(const StoreReservation&) = delete;
  StoreReservation& operator=(const StoreReservation&) = delete;
  ~StoreReservation() { GiveRoom(room_); }
  // The held Text replaced by one of `length` bytes: error 14 when the store
  // cannot hold the new one beside the old one.
  void Resize(int length);

 private:
  int room_ = 0;
};

// A Text read where its bytes lie (an input block, a buffer that is reused,
// a part of another Text) instead of being copied out of them. The store is
// charged for it as for a Text of its length, with the same errors at the
// same moments; the bytes must stay in place while it is read.
class TextView {
 public:
  TextView() = default;
  explicit TextView(std::string_view bytes);
  TextView(TextView&& other) noexcept;
  // `view = Mid(view, p)` charges as the step on Texts: the new value beside
  // the old one, then the old one freed.
  TextView& operator=(TextView&& other) noexcept;
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;
  ~TextView() { GiveRoom(StoreRoom(Length())); }

  operator std::string_view() const { return bytes_; }  // NOLINT
  std::string_view View() const { return bytes_; }
  int Length() const { return static_cast<int>(bytes_.size()); }

  // Narrows the view to `count` bytes from `offset` on, charged as a new
  // result that replaces the old one.
  void Narrow(std::size_t offset, std::size_t count);

 private:
  std::string_view bytes_;
};

// A piece of a join that is not made: a Text (or bytes) that exists, or a
// literal that the joining would first make into a Text of its own.
struct JoinPiece {
  JoinPiece(std::string_view existing) : bytes(existing) {}              // NOLINT
  JoinPiece(const Text& text);                                           // NOLINT
  JoinPiece(const TextView& view) : bytes(view.View()) {}                // NOLINT
  JoinPiece(const char* literal) : bytes(literal), madeForJoin(true) {}  // NOLINT
  std::string_view bytes;
  bool madeForJoin = false;
};

// `a + Text(b) + c + ...` charged but not made, for a caller that searches
// the joined text or writes its pieces back to back. It holds, while it
// lives, what the joining holds until its expression ends: first the Texts of
// the literals, the last one first, as the compiler makes them, then each
// joined copy, with error 5 where one would be too long. The pieces' bytes
// must stay in place while it lives.
class JoinRoom {
 public:
  explicit JoinRoom(std::initializer_list<JoinPiece> pieces);
  JoinRoom(const JoinRoom&) = delete;
  JoinRoom& operator=(const JoinRoom&) = delete;

  // FindText on the joined text: the first position of `pat`, or 0.
  int Find(std::string_view pat) const;
  // FindLower on the joined text, with the room of its lowered copy.
  int FindLower(std::string_view pat, Site site = Site::current()) const;

 private:
  static constexpr std::size_t kMaxPieces = 6;
  // Given back also when a take fails in the constructor, which runs no
  // destructor of JoinRoom itself.
  struct Held {
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { GiveRoom(room); }
    int room = 0;
  };
  void Take(int length);
  int Search(std::string_view pat, bool fold) const;
  Held held_;
  std::array<std::string_view, kMaxPieces> pieces_;
  std::size_t count_ = 0;
  std::size_t length_ = 0;
};

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_STORE_H_
