/*
 * Keeps a byte count of the room that live Text values take and builds the Text operations on it.
 * Constructing a non-empty Text charges the count, and the destructor gives the same room back,
 * computed again from the length. Moves hand the charge over without touching the count. Each
 * operation returns a new Text while its arguments are still charged, so running out depends on
 * everything alive at that moment.
 */
#include "scanner/reference_store.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "frame/failure.h"

namespace feldkorb::reference {
namespace {

int used = 0;

// A count or position below what the operation allows.
void CheckNotNegative(int value) {
  if (value < 0) FatalError(kIllegalCall);
}

}  // namespace

// Adding 3 and clearing the lowest bit is n + 2 rounded up to even: lengths 1 and 2 both take 4,
// length 3 takes 6.
int RoomOf(std::size_t length) { return length == 0 ? 0 : static_cast<int>((length + 3) & ~1u); }

void TakeStore(int room, Error error) {
  // Compares with what is left, so an exact fit passes and the sum cannot overflow.
  if (room > kTwinStoreSize - used) FatalError(error);
  used += room;
}

void GiveStore(int room) { used -= room; }

int TwinStoreUsed() { return used; }

Text::Text(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(kTwinMaxTextLength)) FatalError(kIllegalCall);
  TakeStore(RoomOf(bytes.size()), kStoreFull);
  bytes_ = bytes;
}

Text& Text::operator=(const Text& other) {
  if (this == &other) return *this;
  // The copy is charged while the old value still holds its room, so assignment can run out even
  // when the new Text is shorter.
  Text copy(other);
  return *this = std::move(copy);
}

Text& Text::operator=(Text&& other) noexcept {
  if (this == &other) return *this;
  GiveStore(RoomOf(bytes_.size()));
  bytes_ = std::move(other.bytes_);
  // A moved-from string may keep its bytes; without the clear, its destructor would give the same
  // room back twice.
  other.bytes_.clear();
  return *this;
}

Text operator+(const Text& a, const Text& b) {
  if (a.Length() + b.Length() > kTwinMaxTextLength) FatalError(kIllegalCall);
  std::string joined(a.View());
  joined += b.View();
  return Text(joined);
}

int TextLength(const Text& t) { return t.Length(); }

Text CharText(int code) {
  if (code < 0 || code > 255) FatalError(kIllegalCall);
  const char byte = static_cast<char>(code);
  return Text(std::string_view(&byte, 1));
}

Text LeftText(const Text& t, int n) {
  CheckNotNegative(n);
  return Text(t.View().substr(0, static_cast<std::size_t>(n)));
}

Text RightText(const Text& t, int n) {
  CheckNotNegative(n);
  const std::size_t count = std::min(static_cast<std::size_t>(n), t.View().size());
  return Text(t.View().substr(t.View().size() - count));
}

Text MidText(const Text& t, int p) {
  if (p < 1) FatalError(kIllegalCall);
  // Beyond the end, substr would throw, so this returns the empty Text, which takes no room.
  if (p > t.Length()) return Text();
  return Text(t.View().substr(static_cast<std::size_t>(p - 1)));
}

int FindText(const Text& s, std::string_view pat) { return FindText(1, s, pat); }

int FindText(int start, const Text& s, std::string_view pat) {
  if (start < 1) FatalError(kIllegalCall);
  if (s.Empty()) return 0;
  if (pat.empty()) return start <= s.Length() ? start : 0;
  // Last 1-based position where the pattern still fits: 4 for length 5 and pattern length 2. A
  // longer pattern gives 0 or less, and the loop never runs.
  const int last = s.Length() - static_cast<int>(pat.size()) + 1;
  for (int p = start; p <= last; ++p) {
    if (s.View().substr(static_cast<std::size_t>(p - 1), pat.size()) == pat) return p;
  }
  return 0;
}

Text LowerText(const Text& t) {
  std::string lowered(t.View());
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return Text(lowered);
}

Text TrimLeft(const Text& t) {
  std::size_t from = 0;
  while (from < t.View().size() && t.View()[from] == ' ') ++from;
  return Text(t.View().substr(from));
}

Text TrimRight(const Text& t) {
  std::size_t to = t.View().size();
  while (to > 0 && t.View()[to - 1] == ' ') --to;
  return Text(t.View().substr(0, to));
}

Text NumberText(double x) {
  // The twin only counts, so whole numbers below 10^7 are plain digits and
  // larger ones keep seven significant digits in exponent form.
  if (x < 0 || x != static_cast<double>(static_cast<long long>(x))) FatalError(kIllegalCall);
  const auto whole = static_cast<long long>(x);
  if (whole < 10000000) return Text(" " + std::to_string(whole));
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.6E", static_cast<double>(whole));
  // d.ddddddE+XX: trailing zeros of the digits go, and the point with them.
  std::string shown(digits);
  const std::size_t e = shown.find('E');
  std::string mantissa = shown.substr(0, e);
  while (mantissa.back() == '0') mantissa.pop_back();
  // 12500000 becomes 1.25E+07, while 10000000 is stripped to "1." and then shown as 1E+07.
  if (mantissa.back() == '.') mantissa.pop_back();
  return Text(" " + mantissa + shown.substr(e));
}

}  // namespace feldkorb::reference
