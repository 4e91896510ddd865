#include "scanner/fields.h"

#include "frame/console.h"

namespace feldkorb {

Field CutName(const Text& tagText) {
  const Text quote = CharText(34);
  const int n = FindLower(tagText, " name");
  Field field;
  field.restText = MidText(tagText, n + 1);
  Text fieldName = LeftText(field.restText, FindLower(field.restText + " ", " ") - 1);
  fieldName = MidText(fieldName, 7);  // name=" unchecked
  field.fieldName = LeftText(fieldName, FindText(fieldName + quote, quote) - 1);
  return field;
}

void EchoName(const Text& fieldName) { WriteText(kConsole, {fieldName + Text(" ")}); }

Text AttributeValue(const Text& restText, int p) {
  const Text quote = CharText(34);
  Text value = MidText(restText, p);
  if (LeftText(value, 1) == quote) value = MidText(value, 2);
  if (FindText(value, quote) == 0) return LeftText(value, FindText(value + Text(" "), " ") - 1);
  return LeftText(value, FindText(value + quote, quote) - 1);
}

Text FieldLabel(const Text& restText) {
  const int a = FindLower(restText, " alt=");
  if (a == 0) return Text();
  Text fieldLabel = TrimLeft(TrimRight(AttributeValue(restText, a + 5)));
  if (!(RightText(fieldLabel, 1) == Text("."))) fieldLabel = fieldLabel + Text(".");
  return fieldLabel;
}

}  // namespace feldkorb
