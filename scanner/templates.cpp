#include "scanner/templates.h"

#include "frame/console.h"
#include "scanner/run.h"

namespace feldkorb {
namespace {

void WriteComment(const Text& comment) {
  if (!comment.Empty()) WriteLine(kCommented, {Text("' ") + comment});
}

}  // namespace

void WriteYesNoBlock(const Text& key, const Text& fieldLabel) {
  WriteLine(kCommented, {""});
  WriteComment(fieldLabel);
  WriteLine(kCommented, {"' Optionen: 'Ja' oder 'Nein'."});
  WriteLine(kCommented, {key + Text("=Nein")});
  WriteLine(kPlain, {key + Text("=Nein")});
  WriteLine(kMarked, {key + Text("=Nein [option]")});
}

void WriteSelectedOptionBlock(const Text& key, const Text& fieldLabel, const Text& optionList,
                              const Text& fieldValue) {
  WriteLine(kCommented, {""});
  WriteComment(fieldLabel);
  WriteComment(optionList);
  WriteLine(kCommented, {key + Text("=") + fieldValue});
  WriteLine(kPlain, {key + Text("=") + fieldValue});
  WriteLine(kMarked, {key + Text("=") + fieldValue + Text(" [option]")});
}

void WriteFreeInputBlock(const Text& key, const Text& fieldLabel, const Text& fieldValue) {
  WriteLine(kCommented, {""});
  WriteComment(fieldLabel);
  WriteLine(kCommented, {"' Freie Eingabe."});
  WriteLine(kCommented, {key + Text("=") + fieldValue});
  WriteLine(kPlain, {key + Text("=") + fieldValue});
  WriteLine(kMarked, {key + Text("=") + fieldValue + Text(" [value]")});
}

}  // namespace feldkorb
