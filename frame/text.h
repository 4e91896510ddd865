// Texts, Numbers and the operations on them, with the limits of the text store.
//
// - A Text is a value: 0 to 32767 bytes, any byte value, 1-based positions.
// - Every live Text takes its room from the text store (frame/store.h); a
//   result that does not fit ends the run with error 14.
// - Counts and positions are 16-bit integers: a value outside -32768..32767
//   ends the run with error 6, a count or position out of an operation's
//   range with error 5.
// - Each operation takes the caller's site, so a failure reports where the
//   program stood, and honours a pending break before it starts.
#ifndef FELDKORB_FRAME_TEXT_H_
#define FELDKORB_FRAME_TEXT_H_

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/failure.h"
#include "frame/store.h"

namespace feldkorb {

// A count or position as a 16-bit integer: error 6 outside -32768..32767.
int Int16(int value);

class Text {
 public:
  Text() = default;
  Text(std::string_view bytes);  // NOLINT: literals and views are Texts.
  Text(const char* bytes) : Text(std::string_view(bytes)) {}         // NOLINT
  Text(const std::string& bytes) : Text(std::string_view(bytes)) {}  // NOLINT
  Text(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  operator std::string_view() const { return bytes_; }  // NOLINT
  std::string_view View() const { return bytes_; }
  int Length() const { return static_cast<int>(bytes_.size()); }
  bool Empty() const { return bytes_.empty(); }

  // A Text of `bytes`, taken over without a copy.
  static Text Adopt(std::string&& bytes);

  // Narrows the text to `count` bytes from `offset` on, in place; the store
  // must hold the narrowed text beside this one, as for a new result.
  void Narrow(std::size_t offset, std::size_t count);

  // `*this = *this + piece`, grown in place so that repeated joining stays
  // linear; the store is charged as for the joined copy beside its operands.
  Text& operator+=(std::string_view piece);

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }

 private:
  std::string bytes_;
};

// Joining; error 5 when the result would be longer than 32767 bytes.
Text operator+(const Text& a, const Text& b);
// `a + Text(b) + c + ...` made as one Text: the Texts of the literals and the
// copies before the last are charged as the joining holds them (WhileJoined),
// but only the joined Text is made.
Text JoinedText(std::initializer_list<JoinPiece> pieces);

int TextLength(const Text& t, Site site = Site::current());
Text CharText(int code, Site site = Site::current());
Text SpaceText(int n, Site site = Site::current());
Text LeftText(std::string_view t, int n, Site site = Site::current());
Text RightText(std::string_view t, int n, Site site = Site::current());
// The bytes from position p to the end.
Text MidText(std::string_view t, int p, Site site = Site::current());
// At most n bytes from position p on.
Text MidText(std::string_view t, int p, int n, Site site = Site::current());
// t = MidText(t, p), cut in place: charged as the new value beside the old.
void MidTextInPlace(Text& t, int p, Site site = Site::current());
// The first position >= start at which pat stands in s, or 0.
int FindText(std::string_view s, std::string_view pat, Site site = Site::current());
int FindText(int start, std::string_view s, std::string_view pat, Site site = Site::current());
// FindText on LowerText(s) without making the copy: the store must still
// have room for it while the search runs, as if it were made. `s` is a Text
// or a TextView, charged by its owner.
int FindLower(std::string_view s, std::string_view pat, Site site = Site::current());
int FindLower(int start, std::string_view s, std::string_view pat, Site site = Site::current());
// FindLower(s, patterns[i]) into found[i] for every pattern. When the
// patterns share an ending, that ending is searched for once and each
// pattern is tried before each of its places; the store must have room for
// the lowered copy, as for one search.
// The store check of FindLower on `s` alone, for a caller that knows where
// the pattern stands without that search.
void CheckLowerRoom(std::string_view s, Site site = Site::current());
// FindLower's search alone, for bytes that are no Text (of any length, not
// charged): the offset of the first place of `pat` in `s`, or npos.
std::size_t FindFolded(std::string_view s, std::string_view pat);
void FindLowerEach(std::string_view s, std::span<const std::string_view> patterns,
                   std::span<int> found, Site site = Site::current());
// Only A to Z change; every other byte, code-page letters included, stays.
Text LowerText(const Text& t, Site site = Site::current());
// Only the blank (byte 32) is trimmed; tabs stay.
Text TrimLeft(const Text& t, Site site = Site::current());
Text TrimRight(const Text& t, Site site = Site::current());
// The same, trimming a Text that is not needed any more in place.
Text TrimLeft(Text&& t, Site site = Site::current());
Text TrimRight(Text&& t, Site site = Site::current());
TextView TrimLeft(TextView&& t, Site site = Site::current());
TextView TrimRight(TextView&& t, Site site = Site::current());
// The bytes that TrimLeft(TrimRight(t)) keeps, neither copied nor charged.
std::string_view TrimBlanksSlowly(std::string_view t);
inline std::string_view TrimBlanks(std::string_view t) {
  // Most lines neither begin nor end with a blank.
  if (!t.empty() && t.front() != ' ' && t.back() != ' ') return t;
  return TrimBlanksSlowly(t);
}

// LeftText and MidText as views of the bytes of `t`, with their errors.
TextView Left(std::string_view t, int n, Site site = Site::current());
TextView Mid(std::string_view t, int p, Site site = Site::current());
TextView Mid(std::string_view t, int p, int n, Site site = Site::current());

// Numbers are held as doubles, so that adding 1 to a count stays exact far
// beyond 2^24; their text keeps the single-precision form of 7 digits.
using Number = double;

// The decimal text of x behind a sign position (a blank or '-'): 7
// significant digits at most, plain or in exponent form (E+07).
Text NumberText(Number x, Site site = Site::current());
// NumberText(x) followed by one blank: how a Number is written.
Text NumberItem(Number x, Site site = Site::current());
// The nearest 16-bit integer, halves to even; error 6 outside the range.
int RealToInt(Number x, Site site = Site::current());
Number IntToReal(int i);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_TEXT_H_
