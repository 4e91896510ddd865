#include "scanner/values.h"

#include <string>
#include <utility>

#include "frame/output.h"
#include "scanner/files.h"
#include "scanner/templates.h"

namespace feldkorb {
namespace {

// LeftText(t, FindText(t + "<", "<") - 1) for t = MidText(s, p): the text
// from p up to the next "<". t is not copied out of s, so that a long list
// of options costs no more than its length; the store still holds room for
// it while the cut is made.
Text UpToNextLess(const Text& s, int p) {
  if (p < 1) FatalError(kIllegalCall);
  const std::string_view rest =
      p > s.Length() ? std::string_view() : s.View().substr(static_cast<std::size_t>(p - 1));
  const StoreReservation t(static_cast<int>(rest.size()));
  return Text(rest.substr(0, rest.find('<')));
}

Text WithoutBlanks(const Text& t) {
  std::string kept;
  for (const char byte : t.View()) {
    if (byte != ' ') kept.push_back(byte);
  }
  return Text::Adopt(std::move(kept));
}

}  // namespace

Text OptionList(const Text& restText) {
  if (FindLower(restText, "<option") == 0) return Text();
  Number optionCount = 0;
  Text optionList;
  int o = 0;
  do {
    // "<option" has no ">": <option>, <option selected> and <option value=..>
    // all count; </option> does not contain it.
    o = FindLower(o + 1, restText, "<option");
    if (o > 0) {
      const Text t = UpToNextLess(restText, FindText(o, restText, ">") + 1);
      optionCount = optionCount + 1;
      if (optionCount > 1) optionList = optionList + Text(",");
      optionList = optionList + Text(" ") + Text("'") + t + Text("'");
    }
  } while (o != 0);
  optionList = Text(" Optionen:") + optionList + Text(".");
  optionList = TrimLeft(TrimRight(NumberText(optionCount))) + optionList;
  return Text("Bitte nur eine der ") + optionList;
}

Text FreeValue(const Text& restText) {
  const int s = FindLower(restText, " value=");
  if (s > 0) return AttributeValue(restText, s + 7);
  return UpToNextLess(restText, FindText(restText + Text(">"), ">") + 1);
}

Text SelectedValue(const Text& restText, int s) { return UpToNextLess(restText, s + 17); }

void SingleLineField(const Field& field) {
  WriteLine(kNameList, {field.fieldName});
  const Text fieldLabel = FieldLabel(field.restText);
  const Text optionList = OptionList(field.restText);
  // Only this exact form counts: one blank, no other attribute.
  const int s = FindLower(field.restText, "<option selected>");
  if (s > 0) {
    WriteSelectedOptionBlock(field.fieldName, fieldLabel, optionList,
                             SelectedValue(field.restText, s));
  } else {
    WriteFreeInputBlock(field.fieldName, fieldLabel, FreeValue(field.restText));
  }
}

void ContinuedTagOptions(const Field& field) {
  // r, the part of restText still to be searched, is held as its start.
  int r = 1;
  StoreReservation rRoom(field.restText.Length());
  int o;
  do {
    o = FindLower(r, field.restText, "<option>");
    if (o > 0) {
      r = o + 8;  // behind "<option>", not behind its "</option>"
      rRoom.Resize(field.restText.Length() - r + 1);
      const int c = FindLower(r, field.restText, "</option>");
      if (c > 0) {
        const Text optionText = MidText(field.restText, r, c - r);
        const Text key = field.fieldName + WithoutBlanks(optionText);
        WriteLine(kNameList, {key});
        WriteYesNoBlock(key, FieldLabel(field.restText));
      }
    }
  } while (o != 0);
}

}  // namespace feldkorb
