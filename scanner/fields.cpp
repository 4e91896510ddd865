/*
 * Turns the text of a field tag into a name and a label. CutName gives the restText in which the
 * label functions look for " alt="; AttributeValue then cuts the value, which LabelFrom trims and
 * closes with a period. Positions count from 1 and 0 means not found.
 */
#include "scanner/fields.h"

#include "frame/output.h"

namespace feldkorb {

// The name and value steps cut views of restText; each view and each join
// that is searched but not made is charged as the Text of the step.
Field CutName(std::string_view tagText) {
  const Text quote = CharText(34);
  const int n = FindLower(tagText, " name");
  Field field;
  // n is the place of the blank, so n + 1 starts at the word itself; without a hit n is 0 and the
  // whole text is kept.
  field.restText = Mid(tagText, n + 1);
  TextView fieldName = WhileJoined({field.restText, " "}, [&](const Joined& joined) {
    return Left(field.restText, joined.FindLower(" ") - 1);
  });
  fieldName = Mid(fieldName, 7);  // name=" unchecked
  field.fieldName = WhileJoined({fieldName, quote}, [&](const Joined& joined) {
    return Left(fieldName, joined.Find(quote) - 1);
  });
  return field;
}

void EchoName(std::string_view fieldName) {
  WriteText(kConsole, {JoinedText({JoinPiece::Existing(fieldName), " "})});
}

Text AttributeValue(std::string_view restText, int p) {
  const Text quote = CharText(34);
  TextView value = Mid(restText, p);
  if (Left(value, 1).View() == quote.View()) value = Mid(value, 2);
  if (FindText(value, quote) == 0) {
    return WhileJoined({value, " "},
                       [&](const Joined& joined) { return LeftText(value, joined.Find(" ") - 1); });
  }
  return WhileJoined({value, quote},
                     [&](const Joined& joined) { return LeftText(value, joined.Find(quote) - 1); });
}

namespace {

Text LabelFrom(std::string_view restText, int a) {
  if (a == 0) return Text();
  Text fieldLabel = TrimLeft(TrimRight(AttributeValue(restText, a + 5)));
  if (!(RightText(fieldLabel, 1) == Text("."))) fieldLabel = JoinedText({fieldLabel, "."});
  return fieldLabel;
}

}  // namespace

Text FieldLabel(std::string_view restText) {
  return LabelFrom(restText, FindLower(restText, " alt="));
}

int AltPlace(std::string_view restText) {
  const std::size_t place = FindFolded(restText, " alt=");
  // Turns the index from 0 into the place from 1 that LabelFrom takes: index 8 gives 9, and a + 5
  // is then 14, the first byte after the equals sign.
  return place == std::string_view::npos ? 0 : static_cast<int>(place) + 1;
}

Text FieldLabel(std::string_view restText, int altPlace) {
  CheckLowerRoom(restText);
  return LabelFrom(restText, altPlace);
}

}  // namespace feldkorb
