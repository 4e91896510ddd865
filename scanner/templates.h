// The record blocks of the three templates: the commented one (channel 4),
// the plain one (5) and the marked one (6), written in that order.
//
// A block's comment lines begin with "' "; a label or option list that is
// empty writes no line, and the empty first line of a channel-4 block is
// always written.
#ifndef FELDKORB_SCANNER_TEMPLATES_H_
#define FELDKORB_SCANNER_TEMPLATES_H_

#include "frame/text.h"

namespace feldkorb {

// key=Nein, an option of a continued tag; the key is a Text or a view of one.
void WriteYesNoBlock(const JoinPiece& key, const Text& fieldLabel);
// key=value, the value of <option selected>.
void WriteSelectedOptionBlock(const Text& key, const Text& fieldLabel, const Text& optionList,
                              const Text& fieldValue);
// key=value for a value that may be entered freely.
void WriteFreeInputBlock(const Text& key, const Text& fieldLabel, const Text& fieldValue);

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_TEMPLATES_H_
