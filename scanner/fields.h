// Field name and label, cut out of a tag text by fixed text steps.
//
// A tag text, a restText and a field name given as std::string_view are a
// Text or a view of one, charged by their owner.
#ifndef FELDKORB_SCANNER_FIELDS_H_
#define FELDKORB_SCANNER_FIELDS_H_

#include <string_view>

#include "frame/text.h"

namespace feldkorb {

// Views of the tag text that CutName was given, charged as the Texts of the
// steps: its bytes must stay in place while the field is used.
struct Field {
  // The tag text from the word `name` of its start pattern on; every later
  // search looks only here.
  TextView restText;
  // Between the quotes of name="..."; other forms give what the steps give
  // (name=ort gives "rt", name='ort' gives "ort'").
  TextView fieldName;
};

Field CutName(std::string_view tagText);

// Shows the name on the console, followed by one blank.
void EchoName(std::string_view fieldName);

// The value of an attribute whose `=` ends before position `p` of
// `restText`: an opening double quote dropped, then up to the next double
// quote, or, when none is left, up to the first blank.
Text AttributeValue(std::string_view restText, int p);

// From alt=: empty when there is none, else the value trimmed and ended with
// a period.
Text FieldLabel(std::string_view restText);
// For a caller that needs the label of one restText again and again: where
// FieldLabel's search finds " alt=" in it (0 for nowhere), searched without
// a store check; and the label from that place, with the store check of the
// search, so that each label is charged and fails as FieldLabel would.
int AltPlace(std::string_view restText);
Text FieldLabel(std::string_view restText, int altPlace);

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_FIELDS_H_
