/*
 * Writes one field's record to three template channels, which must be open. Each block puts an
 * empty line and its comment lines on the commented channel, then the key=value line on all three,
 * with a bracketed marker on the marked one.
 */
#include "scanner/templates.h"

#include "frame/output.h"
#include "scanner/files.h"

namespace feldkorb {
namespace {

// WriteLine(target, {a + Text(b) + c + ...}) without the joined Text.
template <typename... Pieces>
void WriteJoined(int target, const Pieces&... pieces) {
  // Charges the store as if the pieces were joined left to right, while the pieces themselves are
  // written. A 40-byte key, "=", 300-byte value and " [value]" need room for 8, 1, 41, 341 and 349
  // bytes together.
  WhileJoined({JoinPiece(pieces)...},
              [&](const Joined&) { WriteLine(target, {JoinPiece(pieces).bytes...}); });
}

void WriteComment(const Text& comment) {
  if (!comment.Empty()) WriteJoined(kCommented, "' ", comment);
}

}  // namespace

void WriteYesNoBlock(std::string_view key, const Text& fieldLabel) {
  // The owner already pays for the key, so only literals and joined copies are charged.
  const JoinPiece keyPiece = JoinPiece::Existing(key);
  WriteLine(kCommented, {""});
  WriteComment(fieldLabel);
  WriteLine(kCommented, {"' Optionen: 'Ja' oder 'Nein'."});
  WriteJoined(kCommented, keyPiece, "=Nein");
  WriteJoined(kPlain, keyPiece, "=Nein");
  WriteJoined(kMarked, keyPiece, "=Nein [option]");
}

void WriteSelectedOptionBlock(std::string_view key, const Text& fieldLabel, const Text& optionList,
                              const Text& fieldValue) {
  const JoinPiece keyPiece = JoinPiece::Existing(key);
  WriteLine(kCommented, {""});
  WriteComment(fieldLabel);
  WriteComment(optionList);
  WriteJoined(kCommented, keyPiece, "=", fieldValue);
  WriteJoined(kPlain, keyPiece, "=", fieldValue);
  WriteJoined(kMarked, keyPiece, "=", fieldValue, " [option]");
}

void WriteFreeInputBlock(std::string_view key, const Text& fieldLabel, const Text& fieldValue) {
  const JoinPiece keyPiece = JoinPiece::Existing(key);
  WriteLine(kCommented, {""});
  WriteComment(fieldLabel);
  WriteLine(kCommented, {"' Freie Eingabe."});
  WriteJoined(kCommented, keyPiece, "=", fieldValue);
  WriteJoined(kPlain, keyPiece, "=", fieldValue);
  WriteJoined(kMarked, keyPiece, "=", fieldValue, " [value]");
}

}  // namespace feldkorb
