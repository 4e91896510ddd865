// Field values: the default of a tag complete on its line, and the yes/no
// options of a continued tag. A restText is a Text or a view of one, charged
// by its owner.
#ifndef FELDKORB_SCANNER_VALUES_H_
#define FELDKORB_SCANNER_VALUES_H_

#include <string_view>

#include "frame/text.h"
#include "scanner/fields.h"

namespace feldkorb {

// "Bitte nur eine der N Optionen: 'a', 'b'." for every "<option" start in
// `restText`, each with its text after the first ">" up to the next "<";
// empty when there is none.
Text OptionList(std::string_view restText);

// The default of a field without <option selected>: the value= attribute,
// else the text after the first ">" up to the next "<".
Text FreeValue(std::string_view restText);

// The default of <option selected>: the text after it up to the next "<".
// `s` is the position of "<option selected>".
Text SelectedValue(std::string_view restText, int s);

// A single-line tag: its name list line and its record block.
void SingleLineField(const Field& field);

// A continued tag: a name list line and a yes/no block for every complete
// <option>...</option>, the key being the name followed by the option text
// without its blanks.
void ContinuedTagOptions(const Field& field);

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_VALUES_H_
