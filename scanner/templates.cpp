#include "scanner/templates.h"

#include <initializer_list>

#include "frame/console.h"
#include "scanner/run.h"

namespace feldkorb {
namespace {

// A piece of a record line: a Text that exists, or a literal that the
// joining would first make into a Text of its own.
struct Piece {
  Piece(const Text& text) : bytes(text.View()) {}                    // NOLINT
  Piece(const char* literal) : bytes(literal), madeForJoin(true) {}  // NOLINT
  std::string_view bytes;
  bool madeForJoin = false;
};

// The room that `a + Text(b) + c + ...` takes while its line is written, held
// here because the pieces are written back to back instead of being joined:
// first the Texts of the literals, the last one first, as the compiler makes
// them, then each joined copy, with error 5 where one would be too long.
class JoinedRoom {
 public:
  explicit JoinedRoom(std::initializer_list<Piece> pieces) {
    for (auto piece = pieces.end(); piece != pieces.begin();) {
      --piece;
      if (piece->madeForJoin) Take(static_cast<int>(piece->bytes.size()));
    }
    int joined = -1;
    for (const Piece& piece : pieces) {
      if (joined < 0) {
        joined = static_cast<int>(piece.bytes.size());
        continue;
      }
      joined += static_cast<int>(piece.bytes.size());
      if (joined > kMaxTextLength) FatalError(5);
      Take(joined);
    }
  }
  JoinedRoom(const JoinedRoom&) = delete;
  JoinedRoom& operator=(const JoinedRoom&) = delete;
  ~JoinedRoom() { GiveRoom(room_); }

 private:
  void Take(int length) {
    TakeRoom(StoreRoom(length), 14);
    room_ += StoreRoom(length);
  }
  int room_ = 0;
};

// WriteLine(target, {a + Text(b) + c + ...}) without the joined Text.
template <typename... Pieces>
void WriteJoined(int target, const Pieces&... pieces) {
  const JoinedRoom room({Piece(pieces)...});
  WriteLine(target, {std::string_view(pieces)...});
}

void WriteComment(const Text& comment) {
  if (!comment.Empty()) WriteJoined(kCommented, "' ", comment);
}

}  // namespace

void WriteYesNoBlock(const Text& key, const Text& fieldLabel) {
  WriteLine(kCommented, {""});
  WriteComment(fieldLabel);
  WriteLine(kCommented, {"' Optionen: 'Ja' oder 'Nein'."});
  WriteJoined(kCommented, key, "=Nein");
  WriteJoined(kPlain, key, "=Nein");
  WriteJoined(kMarked, key, "=Nein [option]");
}

void WriteSelectedOptionBlock(const Text& key, const Text& fieldLabel, const Text& optionList,
                              const Text& fieldValue) {
  WriteLine(kCommented, {""});
  WriteComment(fieldLabel);
  WriteComment(optionList);
  WriteJoined(kCommented, key, "=", fieldValue);
  WriteJoined(kPlain, key, "=", fieldValue);
  WriteJoined(kMarked, key, "=", fieldValue, " [option]");
}

void WriteFreeInputBlock(const Text& key, const Text& fieldLabel, const Text& fieldValue) {
  WriteLine(kCommented, {""});
  WriteComment(fieldLabel);
  WriteLine(kCommented, {"' Freie Eingabe."});
  WriteJoined(kCommented, key, "=", fieldValue);
  WriteJoined(kPlain, key, "=", fieldValue);
  WriteJoined(kMarked, key, "=", fieldValue, " [value]");
}

}  // namespace feldkorb
