// The record blocks of the three templates: the commented one (channel 4),
// the plain one (5) and the marked one (6), written in that order.
//
// A block's comment lines begin with "' "; a label or option list that is
// empty writes no line, and the empty first line of a channel-4 block is
// always written.
#ifndef FELDKORB_SCANNER_TEMPLATES_H_
#define FELDKORB_SCANNER_TEMPLATES_H_

#include <string_view>

#include "frame/text.h"

namespace feldkorb {

// The key is a Text or a view of one, charged by its owner.
//
// key=Nein, an option of a continued tag.
void WriteYesNoBlock(std::string_view key, const Text& fieldLabel);
// key=value, the value of <option selected>.
void WriteSelectedOptionBlock(std::string_view key, const Text& fieldLabel, const Text& optionList,
                              const Text& fieldValue);
// key=value for a value that may be entered freely.
void WriteFreeInputBlock(std::string_view key, const Text& fieldLabel, const Text& fieldValue);

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_TEMPLATES_H_
