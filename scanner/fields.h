// Field name and label, cut out of a tag text by fixed text steps.
#ifndef FELDKORB_SCANNER_FIELDS_H_
#define FELDKORB_SCANNER_FIELDS_H_

#include "frame/text.h"

namespace feldkorb {

struct Field {
  // The tag text from the word `name` of its start pattern on; every later
  // search looks only here.
  Text restText;
  // Between the quotes of name="..."; other forms give what the steps give
  // (name=ort gives "rt", name='ort' gives "ort'").
  Text fieldName;
};

Field CutName(const Text& tagText);

// Shows the name on the console, followed by one blank.
void EchoName(const Text& fieldName);

// The value of an attribute whose `=` ends before position `p` of
// `restText`: an opening double quote dropped, then up to the next double
// quote, or, when none is left, up to the first blank.
Text AttributeValue(const Text& restText, int p);

// From alt=: empty when there is none, else the value trimmed and ended with
// a period.
Text FieldLabel(const Text& restText);
// For a caller that needs the label of one restText again and again: where
// FieldLabel's search finds " alt=" in it (0 for nowhere), searched without
// a store check; and the label from that place, with the store check of the
// search, so that each label is charged and fails as FieldLabel would.
int AltPlace(const Text& restText);
Text FieldLabel(const Text& restText, int altPlace);

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_FIELDS_H_
