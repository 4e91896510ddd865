// Case in the DOS sense: only A to Z and a to z have it. Every fold of the
// program (searches that ignore case, file names, the command tail) is this
// one; bytes above 7Fh and all others stay as they are.
#ifndef FELDKORB_FRAME_ASCII_H_
#define FELDKORB_FRAME_ASCII_H_

namespace feldkorb {

inline constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_ASCII_H_
