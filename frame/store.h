// The text store and its ledger: 60,170 bytes from which every live Text
// takes its room.
//
// - A Text of n bytes takes StoreRoom(n); a result that does not fit ends the
//   run with error 14, a Text longer than 32767 bytes with error 5.
// - Every charge is made here, by a named step: a Text made, replaced or
//   freed, a lowered copy searched, a join searched or written, a line read
//   in pieces, a channel's room. Callers say which step they take; no caller
//   works out a charge of its own.
// - A step that holds bytes without copying them (a view, a join that is not
//   made, a buffer whose bytes are not kept) is charged as the Text it stands
//   for, from where that Text would be made to where it would be freed, so
//   every error comes at the same moment as with the copies.
// - A fast path that leaves out the charges of several steps asks the ledger
//   first whether they all fit (ShortLineReadFits, PassingFits,
//   JoiningFits). A debug build runs the charges of the slow steps that each
//   admitted shortcut stands for, as a trial, and stops if one would fail.
#ifndef FELDKORB_FRAME_STORE_H_
#define FELDKORB_FRAME_STORE_H_

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "frame/failure.h"

namespace feldkorb {

class Text;

inline constexpr int kStoreSize = 60170;
inline constexpr int kMaxTextLength = 32767;
// A line is read in pieces of this many bytes, each joined onto the line
// read so far (the store's model of reading, not a speed setting).
inline constexpr std::size_t kReadPieceSize = 255;
// The longest line that the fast paths of reading, passing and joining take:
// a speed setting, on which the admissions below rest.
inline constexpr int kShortLineLength = 255;

// The room a Text of `length` bytes occupies: length + 2 rounded up to even,
// nothing for the empty Text.
constexpr int StoreRoom(int length) { return length == 0 ? 0 : (length + 3) & ~1; }
// The bytes in use, in the header so that the checks every line makes are
// inlined; only the functions below change it. During a trial (debug builds)
// a take that does not fit is counted instead of ending the run.
namespace store_state {
inline int used = 0;
inline bool trial = false;
inline bool trialFailed = false;
}  // namespace store_state

// Bytes of the store in use now.
inline int StoreUsed() { return store_state::used; }
// Whether `bytes` more would still fit beside what is in use.
inline bool StoreFits(int bytes) { return bytes <= kStoreSize - store_state::used; }
// Ends the run with `error` unless `bytes` more would fit; nothing is taken.
inline void RequireRoom(int bytes, Error error) {
  if (StoreFits(bytes)) return;
  if (store_state::trial) {
    store_state::trialFailed = true;
    return;
  }
  FatalError(error);
}
// Takes `bytes` of the store, or ends the run with `error`.
inline void TakeRoom(int bytes, Error error) {
  RequireRoom(bytes, error);
  store_state::used += bytes;
}
inline void GiveRoom(int bytes) { store_state::used -= bytes; }

// --- Texts ---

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
// A Text of `length` bytes freed.
inline void GiveTextRoom(int length) { GiveRoom(StoreRoom(length)); }
// A Text of `length` bytes that a step needs only while it runs and never
// keeps (the lowered copy that a case-insensitive search reads): error 14
// unless it would fit beside what is held. Nothing is taken.
inline void RequireTextRoom(std::size_t length) {
  RequireRoom(StoreRoom(static_cast<int>(length)), kStoreFull);
}

// --- Channels ---

// The room of an open channel with a block of `blockBytes` and a name of
// `nameLength` bytes (its block, its bookkeeping and its name), taken as it
// opens: error 7 when the store cannot hold it. The channel gives it back as
// it closes.
int TakeChannelRoom(int blockBytes, std::size_t nameLength);
void GiveChannelRoom(int room);

// --- Stand-ins for Texts ---

// Room charged for a Text that is held as a position into another one, or
// whose bytes are not kept at all: the store sees it as the copy it stands
// for, while it lives, as the Text would live.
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
  ~TextView() { GiveTextRoom(Length()); }

  operator std::string_view() const { return bytes_; }  // NOLINT
  std::string_view View() const { return bytes_; }
  int Length() const { return static_cast<int>(bytes_.size()); }

  // Narrows the view to `count` bytes from `offset` on, charged as a new
  // result that replaces the old one.
  void Narrow(std::size_t offset, std::size_t count);

 private:
  std::string_view bytes_;
};

// --- Reading a line ---

// The charge of gathering a line in pieces of kReadPieceSize bytes, each
// joined onto the line read so far: the piece as a Text of its own until it
// is joined, the joined copy beside the old line, so that the store holds the
// line about twice meanwhile. Where the bytes are kept is the reader's
// matter: a line gathered in a buffer and one handed out where it lies are
// charged alike. The line's own room is the caller's to take.
class LineReadCharge {
 public:
  // `count` more bytes of the line.
  void Add(std::size_t count);
  // The last piece joined: the line is read.
  void Finish();
  // Add(count), then Finish(), for a line read at once.
  void Whole(std::size_t count);

 private:
  void Join();
  std::size_t length_ = 0;         // the line so far, its last piece included
  std::size_t joined_ = 0;         // bytes already joined onto the line
  StoreReservation lineRoom_{0};   // the joined line
  StoreReservation pieceRoom_{0};  // the piece being gathered
};

// --- Admissions of the fast paths ---
//
// A line of at most kShortLineLength bytes, read and trimmed, holds the store
// at most three times its room: as it is gathered (twice), and as read beside
// its two trimmed copies (the right-trimmed one lives until the left-trimmed
// one is made). A fast path that reads it where it lies, trims it in place
// and takes none of these charges must therefore know, before it starts,
// that three times its room fits beside what is held:
// - ShortLineReadFits(n): one line of n bytes read and trimmed.
// - PassingFits(): lines that hold no start of a field tag passed over
//   unread. Each such line would be read (three times a short line) beside
//   the line in hand before it and the buffer that the scan makes of that one
//   (two more), so five short lines beside what is held.
// - JoiningFits(buffer, line, joined): the lines of a pending tag joined onto
//   its buffer at once, the buffer of `buffer` bytes and the line in hand of
//   `line` bytes held now, the buffer growing to `joined` bytes. Each line
//   would be read beside the buffer and the line before it (three short
//   lines beside them), then taken in hand, then joined onto the buffer (the
//   new buffer beside the old one and the line), then searched (its lowered
//   copy beside the buffer and the line). The largest of these is at most
//   two buffers of `joined` bytes and four short lines beside what is held
//   but the buffer and the line in hand now; the first line needs three short
//   lines beside all that is held.
bool ShortLineReadFits(std::size_t length);
bool PassingFits();
bool JoiningFits(std::size_t buffer, std::size_t line, std::size_t joined);

// --- Joins that are not made ---

// A piece of a join that is not made. A Text or a view of one exists; every
// other piece (a literal, whatever its C++ type) is first made into a Text of
// its own by the joining, and charged so.
struct JoinPiece {
  JoinPiece(const Text& text);                                         // NOLINT
  JoinPiece(const TextView& view) : bytes(view.View()) {}              // NOLINT
  JoinPiece(std::string_view literal) : bytes(literal), made(true) {}  // NOLINT
  JoinPiece(const char* literal) : bytes(literal), made(true) {}       // NOLINT
  // The bytes of a Text or a view of one, charged by its owner.
  static JoinPiece Existing(std::string_view bytes) {
    JoinPiece piece(bytes);
    piece.made = false;
    return piece;
  }
  std::string_view bytes;
  bool made = false;
};

// `a + Text(b) + c + ...`, charged but not made, as the joining holds it:
// first the Texts of the literals, the last one first, as the compiler makes
// them, then each joined copy, with error 5 where one would be too long.
// WhileJoined hands it to the one statement that uses it and gives the room
// back when that statement ends, as the joined Text is freed at the end of
// its statement. The pieces' bytes must stay in place meanwhile.
class Joined {
 public:
  Joined(const Joined&) = delete;
  Joined& operator=(const Joined&) = delete;

  // FindText on the joined text: the first position of `pat`, or 0.
  int Find(std::string_view pat) const;
  // FindLower on the joined text, with the room of its lowered copy.
  int FindLower(std::string_view pat, Site site = Site::current()) const;
  // The room of the joined copy given back, for the Text that is made of the
  // join to take as it is made: that copy outlives the statement.
  void HandOverJoined() const {
    if (pieces_.size() < 2) return;
    const int room = StoreRoom(static_cast<int>(length_));
    held_.room -= room;
    GiveRoom(room);
  }

 private:
  template <typename Statement>
  friend auto WhileJoined(std::initializer_list<JoinPiece> pieces, Statement&& statement);
  // Inline, so that a join of literals and one Text, as most are, costs a
  // sum and one check where it is written.
  explicit Joined(std::initializer_list<JoinPiece> pieces);

  static constexpr std::size_t kMaxPieces = 6;
  // Given back also when a take fails in the constructor, which runs no
  // destructor of Joined itself.
  struct Held {
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { GiveRoom(room); }
    int room = 0;
  };
  // The steps one by one, for a join that may fail.
  void TakeSteps();
  void Take(int length);
  int Search(std::string_view pat, bool fold) const;
  mutable Held held_;
  // The pieces as the caller lists them: the list lives until the end of the
  // statement that holds WhileJoined, and the join lives inside it.
  std::initializer_list<JoinPiece> pieces_;
  std::size_t length_ = 0;
};

inline Joined::Joined(std::initializer_list<JoinPiece> pieces) : pieces_(pieces) {
  if (pieces.size() > kMaxPieces) FatalError(kIllegalCall);
  // The joining holds all it takes until its statement ends, so where the
  // sum fits and no copy is too long, no step can fail: it is taken at once.
  // Otherwise the steps are taken in order, so that the error is the one
  // they meet first.
  int room = 0;
  bool tooLong = false;
  for (const JoinPiece& piece : pieces) {
    const int size = static_cast<int>(piece.bytes.size());
    if (piece.made) room += StoreRoom(size);
    if (&piece != pieces.begin()) {
      const int joined = static_cast<int>(length_) + size;
      tooLong = tooLong || joined > kMaxTextLength;
      room += StoreRoom(joined);
    }
    length_ += piece.bytes.size();
  }
  if (tooLong || !StoreFits(room)) {
    TakeSteps();
    return;
  }
  TakeRoom(room, kStoreFull);  // fits: checked above
  held_.room = room;
}

// Runs `statement(joined)` with the join of `pieces` charged, and only then.
template <typename Statement>
auto WhileJoined(std::initializer_list<JoinPiece> pieces, Statement&& statement) {
  const Joined joined(pieces);
  return std::forward<Statement>(statement)(joined);
}

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_STORE_H_
