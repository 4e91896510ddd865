// Case in the DOS sense: only A to Z and a to z have it. Every fold of the
// program (searches that ignore case, file names, the command tail) is this
// one; bytes above 7Fh and all others stay as they are.
#ifndef FELDKORB_FRAME_ASCII_H_
#define FELDKORB_FRAME_ASCII_H_

#include <cstddef>
#include <string_view>

namespace feldkorb {

inline constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Whether the bytes from `p` on are `pattern` (in lower case) once folded;
// all of its bytes must be at hand.
inline bool FoldedEquals(const char* p, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (AsciiLower(p[i]) != pattern[i]) return false;
  }
  return true;
}

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_ASCII_H_
