#include "frame/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "frame/ascii.h"

namespace feldkorb {
namespace {

inline unsigned char Fold(unsigned char c) {
  return static_cast<unsigned char>(AsciiLower(static_cast<char>(c)));
}

#if defined(__SSE2__)
// Fold for sixteen bytes: A to Z are moved by 128 - 'A' onto the lowest 26
// signed values, which one signed compare picks out.
inline __m128i Fold16(__m128i bytes) {
  const __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(128 - 'A')));
  const __m128i upper = _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + 26)));
  return _mm_add_epi8(bytes, _mm_and_si128(upper, _mm_set1_epi8(32)));
}
#endif

// How common a byte is in pages (higher is more common): blanks, the
// frequent letters and the bytes of markup. A search looks first for the
// pattern bytes that are least likely to match by chance.
constexpr std::array<unsigned char, 256> kCommonness = [] {
  std::array<unsigned char, 256> rank = {};
  // From the least to the most common; bytes not named are rarer still.
  const char* byCommonness = "qjxzvykwbfpg-,.mucdlhrosianet=\"/<> ";
  for (int r = 0; byCommonness[r]; ++r) {
    rank[static_cast<unsigned char>(byCommonness[r])] = static_cast<unsigned char>(r + 1);
  }
  return rank;
}();

// The offsets of two pattern bytes, the least common ones. The answers for
// the last few patterns are kept, as the searches of a tag take turns among a
// handful of them: any two offsets inside the pattern would give the same
// result, only slower, so a pattern of the same place and length may share
// an answer.
std::pair<std::size_t, std::size_t> RarestPair(std::string_view pat) {
  struct Answer {
    std::string_view pattern;
    std::pair<std::size_t, std::size_t> pair;
  };
  static std::array<Answer, 8> kept;
  static std::size_t nextKept = 0;
  for (const Answer& answer : kept) {
    if (pat.data() == answer.pattern.data() && pat.size() == answer.pattern.size()) {
      return answer.pair;
    }
  }
  std::size_t one = 0, two = 1;
  auto rank = [&](std::size_t at) { return kCommonness[static_cast<unsigned char>(pat[at])]; };
  if (rank(two) < rank(one)) std::swap(one, two);
  for (std::size_t at = 2; at < pat.size(); ++at) {
    if (rank(at) < rank(one)) {
      two = one;
      one = at;
    } else if (rank(at) < rank(two)) {
      two = at;
    }
  }
  kept[nextKept] = {pat, {one, two}};
  nextKept = (nextKept + 1) % kept.size();
  return {one, two};
}

// Whether pat stands at `at` in text, the bytes of text compared as
// LowerText would give them; pat must fit there.
bool MatchesFolded(std::string_view text, std::size_t at, std::string_view pat) {
  return FoldedEquals(text.data() + at, pat);
}

// The first position >= start of pat in s, 0 if none; `fold` compares the
// bytes of s as LowerText would give them.
int Search(int start, std::string_view s, std::string_view pat, bool fold) {
  if (start < 1) FatalError(kIllegalCall);
  if (s.empty()) return 0;
  const std::size_t length = s.size();
  const std::size_t from = static_cast<std::size_t>(start - 1);
  if (pat.empty()) return from < length ? start : 0;
  if (pat.size() > length || from > length - pat.size()) return 0;
  const char* base = s.data();
  if (!fold) {
    const void* hit = memmem(base + from, length - from, pat.data(), pat.size());
    return hit ? static_cast<int>(static_cast<const char*>(hit) - base) + 1 : 0;
  }
  // A pattern of one byte that is no letter (the ">" that ends an input
  // tag), which only itself folds to: a plain byte search.
  if (pat.size() == 1 && AsciiLower(pat[0]) == AsciiUpper(pat[0])) {
    const void* hit = std::memchr(base + from, pat[0], length - from);
    return hit ? static_cast<int>(static_cast<const char*>(hit) - base) + 1 : 0;
  }
  const std::size_t last = length - pat.size();  // the last possible start
  // The lambdas below are always inlined: where the compiler chose to call
  // one instead, as it did after changes elsewhere, searches took half as
  // long again.
  auto matchesAt = [&](std::size_t i) __attribute__((always_inline)) {
    return MatchesFolded(s, i, pat);
  };
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen starts at a time: the two rarest bytes of the pattern and one at
  // its end against the folded bytes at their offsets from each start, then
  // the whole pattern where all three match. The end's byte turns away the
  // places where markup shares the pattern's rare bytes (every "</option>"
  // holds the "op" of "<option>"). Folding never changes a byte that is no
  // letter, so it is safe for every pattern byte.
  if (pat.size() >= 2 && last + 1 - from >= 16) {
    // Plain names, not a structured binding: the lambda below captures them.
    const auto rarest = RarestPair(pat);
    const std::size_t one = rarest.first;
    const std::size_t two = rarest.second;
    const std::size_t end = pat.size() - 1;
    const std::size_t three = end != one && end != two ? end : one != 0 && two != 0 ? 0 : two;
    const __m128i oneByte = _mm_set1_epi8(pat[one]);
    const __m128i twoByte = _mm_set1_epi8(pat[two]);
    const __m128i threeByte = _mm_set1_epi8(pat[three]);
    // When both pattern bytes have bit 20h set (lower-case letters, the blank,
    // digits and most marks do), the text's bytes are compared with that bit
    // set instead of folded: that lets through every byte that folds to the
    // pattern byte, and at most one more, which the whole comparison turns
    // down. It is one operation instead of four.
    const bool withBit =
        (pat[one] & 0x20) != 0 && (pat[two] & 0x20) != 0 && (pat[three] & 0x20) != 0;
    const __m128i bit = _mm_set1_epi8(0x20);
    auto prepare = [&](const char* bytes) __attribute__((always_inline)) {
      const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      return withBit ? _mm_or_si128(loaded, bit) : Fold16(loaded);
    };
    // The first match among the sixteen starts from `at` on, or 0.
    auto sixteen = [&](std::size_t at) __attribute__((always_inline))->int {
      const __m128i atOne = prepare(base + at + one);
      const __m128i atTwo = prepare(base + at + two);
      const __m128i atThree = prepare(base + at + three);
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(atOne, oneByte), _mm_cmpeq_epi8(atTwo, twoByte)),
          _mm_cmpeq_epi8(atThree, threeByte))));
      while (mask != 0) {
        const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctz(mask));
        if (matchesAt(hit)) return static_cast<int>(hit) + 1;
        mask &= mask - 1;
      }
      return 0;
    };
    for (; i + 16 <= last + 1; i += 16) {
      if (const int found = sixteen(i)) return found;
    }
    // The starts left, fewer than sixteen: the sixteen that end at the last
    // start, of which those before i have failed already.
    return i <= last ? sixteen(last - 15) : 0;
  }
#endif
  for (; i <= last; ++i) {
    if (matchesAt(i)) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The store check of a lowered copy of `s`, made or not.
void RequireLoweredRoom(std::string_view s) { RequireTextRoom(s.size()); }

// TrimLeft and TrimRight in place, the same for a Text and a TextView.
template <typename T>
T TrimLeftInPlace(T&& t) {
  const std::size_t first = std::min(t.View().find_first_not_of(' '), t.View().size());
  t.Narrow(first, t.View().size() - first);
  return std::move(t);
}

template <typename T>
T TrimRightInPlace(T&& t) {
  const std::size_t last = t.View().find_last_not_of(' ');
  t.Narrow(0, last == std::string_view::npos ? 0 : last + 1);
  return std::move(t);
}

}  // namespace

// A count or position becomes a 16-bit integer before any operation sees it.
int Int16(int value) {
  if (value < -32768 || value > 32767) FatalError(kOverflow);
  return value;
}

Text::Text(std::string_view bytes) {
  TakeTextRoom(bytes.size());
  bytes_.assign(bytes);
}

Text::Text(const Text& other) : Text(other.View()) {}

Text::Text(Text&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

Text& Text::operator=(const Text& other) {
  if (this != &other) *this = Text(other);
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    GiveTextRoom(Length());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

Text::~Text() { GiveTextRoom(Length()); }

Text Text::Adopt(std::string&& bytes) {
  TakeTextRoom(bytes.size());
  Text text;
  text.bytes_ = std::move(bytes);
  return text;
}

void Text::Narrow(std::size_t offset, std::size_t count) {
  ReplaceTextRoom(Length(), count);
  bytes_.erase(offset + count);
  bytes_.erase(0, offset);
}

Text& Text::operator+=(std::string_view piece) {
  const int joined = Length() + static_cast<int>(piece.size());
  if (joined > kMaxTextLength) FatalError(kIllegalCall);
  // The joined copy exists beside the old text until the old one is freed.
  ReplaceTextRoom(Length(), static_cast<std::size_t>(joined));
  bytes_.append(piece);
  return *this;
}

Text operator+(const Text& a, const Text& b) {
  if (a.Length() + b.Length() > kMaxTextLength) FatalError(kIllegalCall);
  std::string joined;
  joined.reserve(static_cast<std::size_t>(a.Length() + b.Length()));
  joined.append(a.View()).append(b.View());
  return Text::Adopt(std::move(joined));
}

Text JoinedText(std::initializer_list<JoinPiece> pieces) {
  return WhileJoined(pieces, [pieces](const Joined& joined) {
    std::string bytes;
    std::size_t length = 0;
    for (const JoinPiece& piece : pieces) length += piece.bytes.size();
    bytes.reserve(length);
    for (const JoinPiece& piece : pieces) bytes.append(piece.bytes);
    joined.HandOverJoined();
    return Text::Adopt(std::move(bytes));
  });
}

int TextLength(const Text& t, Site site) {
  Enter(site);
  return t.Length();
}

Text CharText(int code, Site site) {
  Enter(site);
  code = Int16(code);
  if (code < 0 || code > 255) FatalError(kIllegalCall);
  const char byte = static_cast<char>(code);
  return Text(std::string_view(&byte, 1));
}

Text SpaceText(int n, Site site) {
  Enter(site);
  n = Int16(n);
  if (n < 0) FatalError(kIllegalCall);
  return Text::Adopt(std::string(static_cast<std::size_t>(n), ' '));
}

namespace {

// The bytes that LeftText(t, n) and MidText(t, p, n) stand for, with their
// errors: a Text and a view of the same step cut alike.
std::string_view LeftBytes(std::string_view t, int n, const Site& site) {
  Enter(site);
  n = Int16(n);
  if (n < 0) FatalError(kIllegalCall);
  return t.substr(0, static_cast<std::size_t>(n));
}

std::string_view MidBytes(std::string_view t, int p, int n, const Site& site) {
  Enter(site);
  p = Int16(p);
  n = Int16(n);
  if (n < 0 || p < 1) FatalError(kIllegalCall);
  if (static_cast<std::size_t>(p) > t.size()) return {};
  return t.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n));
}

}  // namespace

Text LeftText(std::string_view t, int n, Site site) { return Text(LeftBytes(t, n, site)); }

Text RightText(std::string_view t, int n, Site site) {
  Enter(site);
  n = Int16(n);
  if (n < 0) FatalError(kIllegalCall);
  const std::size_t keep = std::min(static_cast<std::size_t>(n), t.size());
  return Text(t.substr(t.size() - keep));
}

Text MidText(std::string_view t, int p, Site site) { return MidText(t, p, kMaxTextLength, site); }

Text MidText(std::string_view t, int p, int n, Site site) { return Text(MidBytes(t, p, n, site)); }

void MidTextInPlace(Text& t, int p, Site site) {
  const std::string_view kept = MidBytes(t, p, kMaxTextLength, site);
  const auto offset = kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - t.View().data());
  t.Narrow(offset, kept.size());
}

int FindText(std::string_view s, std::string_view pat, Site site) {
  return FindText(1, s, pat, site);
}

int FindText(int start, std::string_view s, std::string_view pat, Site site) {
  Enter(site);
  return Search(Int16(start), s, pat, false);
}

int FindLower(std::string_view s, std::string_view pat, Site site) {
  return FindLower(1, s, pat, site);
}

int FindLower(int start, std::string_view s, std::string_view pat, Site site) {
  Enter(site);
  start = Int16(start);
  RequireLoweredRoom(s);
  return Search(start, s, pat, true);
}

void CheckLowerRoom(std::string_view s, Site site) {
  Enter(site);
  RequireLoweredRoom(s);
}

std::size_t FindFolded(std::string_view s, std::string_view pat) {
  const int place = Search(1, s, pat, true);
  return place == 0 ? std::string_view::npos : static_cast<std::size_t>(place - 1);
}

void FindLowerEach(std::string_view text, std::span<const std::string_view> patterns,
                   std::span<int> found, Site site) {
  Enter(site);
  RequireLoweredRoom(text);
  std::string_view ending = patterns.empty() ? std::string_view() : patterns[0];
  for (const std::string_view pat : patterns) {
    std::size_t common = 0;
    while (common < ending.size() && common < pat.size() &&
           ending[ending.size() - 1 - common] == pat[pat.size() - 1 - common]) {
      ++common;
    }
    ending = ending.substr(ending.size() - common);
  }
  if (ending.empty() || patterns.size() == 1) {
    for (std::size_t j = 0; j < patterns.size(); ++j) found[j] = Search(1, text, patterns[j], true);
    return;
  }
  // A pattern first stands where its part before the ending does, in front
  // of the first place of the ending that has it: the places come in order.
  std::size_t left = patterns.size();
  for (std::size_t j = 0; j < patterns.size(); ++j) found[j] = 0;
  for (int place = Search(1, text, ending, true); place > 0 && left > 0;
       place = place < static_cast<int>(text.size()) ? Search(place + 1, text, ending, true) : 0) {
    const auto at = static_cast<std::size_t>(place - 1);
    for (std::size_t j = 0; j < patterns.size(); ++j) {
      const std::size_t before = patterns[j].size() - ending.size();
      if (found[j] != 0 || before > at) continue;
      if (MatchesFolded(text, at - before, patterns[j].substr(0, before))) {
        found[j] = static_cast<int>(at - before) + 1;
        --left;
      }
    }
  }
}

Text LowerText(const Text& t, Site site) {
  Enter(site);
  std::string lower(t.View());
  for (char& c : lower) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return Text::Adopt(std::move(lower));
}

Text TrimLeft(Text&& t, Site site) {
  Enter(site);
  return TrimLeftInPlace(std::move(t));
}

Text TrimRight(Text&& t, Site site) {
  Enter(site);
  return TrimRightInPlace(std::move(t));
}

TextView TrimLeft(TextView&& t, Site site) {
  Enter(site);
  return TrimLeftInPlace(std::move(t));
}

TextView TrimRight(TextView&& t, Site site) {
  Enter(site);
  return TrimRightInPlace(std::move(t));
}

std::string_view TrimBlanksSlowly(std::string_view t) {
  const std::size_t last = t.find_last_not_of(' ');
  if (last == std::string_view::npos) return t.substr(t.size());
  return t.substr(0, last + 1).substr(t.find_first_not_of(' '));
}

Text TrimLeft(const Text& t, Site site) {
  Enter(site);
  const std::size_t first = t.View().find_first_not_of(' ');
  return first == std::string_view::npos ? Text() : Text(t.View().substr(first));
}

Text TrimRight(const Text& t, Site site) {
  Enter(site);
  const std::size_t last = t.View().find_last_not_of(' ');
  return last == std::string_view::npos ? Text() : Text(t.View().substr(0, last + 1));
}

Text NumberText(Number x, Site site) {
  Enter(site);
  if (x == 0) return Text(" 0");
  std::string result(1, x < 0 ? '-' : ' ');
  // The exact decimal expansion of the magnitude: its digits and the power
  // of ten of the first one. Whole counts, the usual case, need no printf.
  const double magnitude = std::fabs(x);
  std::string digits;
  int exponent10;
  if (magnitude < 1e16 && magnitude == std::floor(magnitude)) {
    digits = std::to_string(static_cast<long long>(magnitude));
    exponent10 = static_cast<int>(digits.size()) - 1;
  } else {
    char expansion[800];
    std::snprintf(expansion, sizeof expansion, "%.*e", 760, magnitude);
    const char* p = expansion;
    for (; *p && *p != 'e'; ++p) {
      if (*p != '.') digits.push_back(*p);
    }
    exponent10 = std::atoi(p + 1);
  }
  digits.resize(16, '0');
  // 16 significant digits, the rest cut off; then rounded to 7.
  long long value = std::stoll(digits.substr(0, 7));
  if (digits[7] >= '5') ++value;
  if (value == 10000000) {
    value = 1000000;
    ++exponent10;
  }
  // value x 10^(exponent10 - 6) is the magnitude; drop the trailing zeros.
  int e = exponent10 - 6;
  while (value % 10 == 0) {
    value /= 10;
    ++e;
  }
  const std::string d = std::to_string(value);
  const int n = static_cast<int>(d.size());
  const int k = n + e;
  const std::string_view digits7 = d;
  if (std::abs(e) <= 7 && k <= 7) {
    if (e >= 0) {
      result.append(digits7).append(static_cast<std::size_t>(e), '0');
    } else if (k > 0) {
      result.append(digits7.substr(0, static_cast<std::size_t>(k)))
          .append(".")
          .append(digits7.substr(static_cast<std::size_t>(k)));
    } else {
      result.append(".").append(static_cast<std::size_t>(-k), '0').append(digits7);
    }
  } else {
    result.append(digits7.substr(0, 1));
    if (n > 1) result.append(".").append(digits7.substr(1));
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", k - 1 < 0 ? '-' : '+', std::abs(k - 1));
    result.append(tail);
  }
  return Text::Adopt(std::move(result));
}

Text NumberItem(Number x, Site site) { return NumberText(x, site) + Text(" "); }

int RealToInt(Number x, Site site) {
  Enter(site);
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(x);
  std::fesetround(saved);
  if (!(rounded >= -32768 && rounded <= 32767)) FatalError(kOverflow);
  return static_cast<int>(rounded);
}

Number IntToReal(int i) { return static_cast<Number>(i); }

TextView Left(std::string_view t, int n, Site site) { return TextView(LeftBytes(t, n, site)); }

TextView Mid(std::string_view t, int p, Site site) { return Mid(t, p, kMaxTextLength, site); }

TextView Mid(std::string_view t, int p, int n, Site site) {
  return TextView(MidBytes(t, p, n, site));
}

// The searches of a join that is not made: the store keeps its pieces, the
// Text operations search them.
int Joined::Find(std::string_view pat) const { return Search(pat, false); }

int Joined::FindLower(std::string_view pat, Site site) const {
  Enter(site);
  RequireTextRoom(length_);
  return Search(pat, true);
}

// Each piece is searched on its own, then the places that begin in its last
// bytes and run on into the next pieces are tried one by one: they come
// after every place inside the piece, so the first one found is the first.
int Joined::Search(std::string_view pat, bool fold) const {
  if (pat.empty()) return length_ > 0 ? 1 : 0;
  auto byteAt = [this](std::size_t at) {
    for (const JoinPiece& piece : pieces_) {
      if (at < piece.bytes.size()) return piece.bytes[at];
      at -= piece.bytes.size();
    }
    return '\0';
  };
  std::size_t offset = 0;
  for (const JoinPiece& joinPiece : pieces_) {
    const std::string_view piece = joinPiece.bytes;
    const std::size_t inside = fold ? FindFolded(piece, pat) : piece.find(pat);
    if (inside != std::string_view::npos) return static_cast<int>(offset + inside) + 1;
    const std::size_t seam = offset + piece.size();
    for (std::size_t at = seam - std::min(piece.size(), pat.size() - 1); at < seam; ++at) {
      if (at + pat.size() > length_) break;
      std::size_t j = 0;
      while (j < pat.size() && (fold ? AsciiLower(byteAt(at + j)) : byteAt(at + j)) == pat[j]) ++j;
      if (j == pat.size()) return static_cast<int>(at) + 1;
    }
    offset = seam;
  }
  return 0;
}

// Here, not with the rest of the join: the store knows no Text.
JoinPiece::JoinPiece(const Text& text) : bytes(text.View()) {}

}  // namespace feldkorb
