// The reference twin's own text store and Text values, for tests only: the
// rules of the store written out plainly, sharing no code with the fast
// scan's store. Every Text of the twin is a value that takes its room when it
// is made and gives it back when it dies, so a step holds exactly the Texts
// its expression names, no more and no less.
//
// - A Text of n bytes takes n + 2 bytes rounded up to even; the empty Text
//   takes nothing. The store holds 60,170 bytes, open channels included.
// - A result that does not fit beside what is held ends the run with error
//   14; a Text longer than 32767 bytes with error 5.
// - A new value is made beside the old one before the old one is freed.
#ifndef FELDKORB_SCANNER_REFERENCE_STORE_H_
#define FELDKORB_SCANNER_REFERENCE_STORE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "frame/errors.h"

namespace feldkorb::reference {

// Counts are held as doubles, as the fast scan holds them.
using Number = double;

inline constexpr int kTwinStoreSize = 60170;
inline constexpr int kTwinMaxTextLength = 32767;

// The room of a Text of `length` bytes.
int RoomOf(std::size_t length);
// Takes `room` bytes of the twin's store, or ends the run with `error`.
void TakeStore(int room, Error error);
void GiveStore(int room);
// Bytes of the twin's store in use now.
int TwinStoreUsed();

class Text {
 public:
  Text() = default;
  Text(std::string_view bytes);                               // NOLINT: literals are Texts.
  Text(const char* bytes) : Text(std::string_view(bytes)) {}  // NOLINT
  Text(const Text& other) : Text(other.View()) {}
  Text(Text&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text() { GiveStore(RoomOf(bytes_.size())); }

  operator std::string_view() const { return bytes_; }  // NOLINT
  std::string_view View() const { return bytes_; }
  int Length() const { return static_cast<int>(bytes_.size()); }
  bool Empty() const { return bytes_.empty(); }
  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }

 private:
  std::string bytes_;
};

// The operations on Texts, each making its result as a new Text.
Text operator+(const Text& a, const Text& b);
int TextLength(const Text& t);
Text CharText(int code);
Text LeftText(const Text& t, int n);
Text RightText(const Text& t, int n);
Text MidText(const Text& t, int p);
int FindText(const Text& s, std::string_view pat);
int FindText(int start, const Text& s, std::string_view pat);
Text LowerText(const Text& t);
Text TrimLeft(const Text& t);
Text TrimRight(const Text& t);
// The decimal text of a whole count behind its sign position.
Text NumberText(double x);

}  // namespace feldkorb::reference

#endif  // FELDKORB_SCANNER_REFERENCE_STORE_H_
