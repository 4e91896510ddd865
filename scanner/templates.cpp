#include "scanner/templates.h"

#include "frame/output.h"
#include "scanner/files.h"

namespace feldkorb {
namespace {

// WriteLine(target, {a + Text(b) + c + ...}) without the joined Text.
template <typename... Pieces>
void WriteJoined(int target, const Pieces&... pieces) {
  WhileJoined({JoinPiece(pieces)...},
              [&](const Joined&) { WriteLine(target, {JoinPiece(pieces).bytes...}); });
}

void WriteComment(const Text& comment) {
  if (!comment.Empty()) WriteJoined(kCommented, "' ", comment);
}

}  // namespace

void WriteYesNoBlock(const JoinPiece& key, const Text& fieldLabel) {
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
