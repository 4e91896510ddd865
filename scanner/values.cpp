#include "scanner/values.h"

#include <string>
#include <string_view>

#include "frame/output.h"
#include "scanner/files.h"
#include "scanner/templates.h"

namespace feldkorb {
namespace {

// LeftText(t, FindText(t + "<", "<") - 1): t up to its next "<", or all of
// it. The joined t + "<" is neither made nor charged, as the scan has always
// had it.
Text UpToNextLess(std::string_view t) {
  const int less = FindText(t, "<");
  return LeftText(t, less == 0 ? static_cast<int>(t.size()) : less - 1);
}

// fieldName + WithoutBlanks(optionText): the option's text without its
// blanks, then the key joined from it, each a view charged as its Text, in
// the order the Texts are made; the blanks' Text is freed as the key's
// statement ends. The bytes lie in one buffer, reused from option to option,
// so a key costs no allocation; the key stays valid until the next one.
TextView OptionKey(std::string_view fieldName, std::string_view optionText) {
  static std::string bytes;
  bytes.assign(fieldName);
  for (std::string_view rest = optionText; !rest.empty();) {
    const std::size_t blank = rest.find(' ');
    bytes.append(rest.substr(0, blank));
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  const TextView withoutBlanks(std::string_view(bytes).substr(fieldName.size()));
  return TextView(bytes);
}

}  // namespace

Text OptionList(std::string_view restText) {
  if (FindLower(restText, "<option") == 0) return Text();
  Number optionCount = 0;
  Text optionList;
  int o = 0;
  do {
    // "<option" has no ">": <option>, <option selected> and <option value=..>
    // all count; </option> does not contain it.
    o = FindLower(o + 1, restText, "<option");
    if (o > 0) {
      const Text t = UpToNextLess(Mid(restText, FindText(o, restText, ">") + 1));
      optionCount = optionCount + 1;
      if (optionCount > 1) optionList = JoinedText({optionList, ","});
      optionList = JoinedText({optionList, " ", "'", t, "'"});
    }
  } while (o != 0);
  optionList = JoinedText({" Optionen:", optionList, "."});
  optionList = JoinedText({TrimLeft(TrimRight(NumberText(optionCount))), optionList});
  return JoinedText({"Bitte nur eine der ", optionList});
}

namespace {

// MidText(restText, FindText(restText + ">", ">") + 1): the joined text is
// held while its statement runs, the cut included, and given back before the
// next statement (the cut at the next "<") begins.
TextView AfterFirstClose(std::string_view restText) {
  return WhileJoined({JoinPiece::Existing(restText), ">"},
                     [&](const Joined& joined) { return Mid(restText, joined.Find(">") + 1); });
}

}  // namespace

Text FreeValue(std::string_view restText) {
  const int s = FindLower(restText, " value=");
  if (s > 0) return AttributeValue(restText, s + 7);
  return UpToNextLess(AfterFirstClose(restText));
}

Text SelectedValue(std::string_view restText, int s) { return UpToNextLess(Mid(restText, s + 17)); }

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
  // r = restText, held as a view of it.
  TextView r(field.restText.View());
  // The label is the same for every option; its search is made once.
  int altPlace = -1;
  int o;
  do {
    o = FindLower(r, "<option>");
    if (o > 0) {
      r = Mid(r, o + 8);  // behind "<option>", not behind its "</option>"
      const int c = FindLower(r, "</option>");
      if (c > 0) {
        const TextView optionText = Left(r, c - 1);
        const TextView key = OptionKey(field.fieldName, optionText);
        WriteLine(kNameList, {key});
        if (altPlace < 0) altPlace = AltPlace(field.restText);
        WriteYesNoBlock(key, FieldLabel(field.restText, altPlace));
      }
    }
  } while (o != 0);
}

}  // namespace feldkorb
