#include "scanner/fields.h"

#include "frame/output.h"

namespace feldkorb {

Field CutName(const Text& tagText) {
  const Text quote = CharText(34);
  const int n = FindLower(tagText, " name");
  Field field;
  field.restText = MidText(tagText, n + 1);
  // The name steps cut views of restText; the store holds the room of each
  // Text they name, from where it would be made to where it would be freed.
  std::string_view name = field.restText.View();
  StoreReservation nameRoom(0);
  {
    // fieldName = LeftText(restText, FindLower(restText + " ", " ") - 1)
    const JoinRoom joined({name, " "});
    // FindLower's room for the lowered copy of the joined text.
    if (!StoreFits(StoreRoom(static_cast<int>(name.size()) + 1))) FatalError(kStoreFull);
    name = name.substr(0, name.find(' '));
    nameRoom.Resize(static_cast<int>(name.size()));
  }
  // fieldName = MidText(fieldName, 7): name=" unchecked
  name = name.size() < 7 ? std::string_view() : name.substr(6);
  nameRoom.Resize(static_cast<int>(name.size()));
  {
    // LeftText(fieldName, FindText(fieldName + quote, quote) - 1)
    const JoinRoom joined({name, quote});
    field.fieldName = Text(name.substr(0, name.find(quote.View())));
  }
  return field;
}

void EchoName(const Text& fieldName) { WriteText(kConsole, {fieldName + Text(" ")}); }

Text AttributeValue(const Text& restText, int p) {
  const Text quote = CharText(34);
  // value = MidText(restText, p), held as a view of restText.
  Enter(Site::current());
  if (p < 1) FatalError(kIllegalCall);
  TextView value(p > restText.Length() ? std::string_view()
                                       : restText.View().substr(static_cast<std::size_t>(p - 1)));
  bool quoted;
  {
    // LeftText(value, 1) == quote
    const StoreReservation first(std::min(value.Length(), 1));
    quoted = value.View().substr(0, 1) == quote.View();
  }
  // value = MidText(value, 2)
  if (quoted) value.Narrow(1, value.View().size() - 1);
  const std::size_t quoteAt = value.View().find(quote.View());
  if (quoteAt == std::string_view::npos) {
    // LeftText(value, FindText(value + " ", " ") - 1)
    const JoinRoom joined({value.View(), " "});
    return Text(value.View().substr(0, value.View().find(' ')));
  }
  // LeftText(value, FindText(value + quote, quote) - 1)
  const JoinRoom joined({value.View(), quote});
  return Text(value.View().substr(0, quoteAt));
}

Text FieldLabel(const Text& restText) {
  const int a = FindLower(restText, " alt=");
  if (a == 0) return Text();
  Text fieldLabel = TrimLeft(TrimRight(AttributeValue(restText, a + 5)));
  if (!(RightText(fieldLabel, 1) == Text("."))) fieldLabel = fieldLabel + Text(".");
  return fieldLabel;
}

}  // namespace feldkorb
