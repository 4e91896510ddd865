// The hint line for the end of a run, in German, from the run's notes and
// its exit status alone: no file system, no state of the run, so that every
// line can be checked as given.
//
// - Which hint wins: the end's own cause first. At a normal end, 5 and 14
//   the page's kind, then its LF line ends, then (14) its long line or the
//   full store, then (normal end) the tags not taken; at 5 the shell's causes
//   before those of the page; the file behind a 75; lost console text at 61;
//   what the program saw of a failed copy at 53; the claim at 70. Then a run
//   that went on unclaimed, then a page taken among case twins.
// - Every end with 14 names the line where the store ran full.
// - The whole line is made terminal-safe (TerminalSafe) in one place, as
//   the names in it come from outside.
#ifndef FELDKORB_FRAME_HINT_TEXTS_H_
#define FELDKORB_FRAME_HINT_TEXTS_H_

#include <string>

#include "frame/notes.h"

namespace feldkorb {

// The one hint line, without its line end, for a run that ends with
// `status` after `notes`; "" when none fits.
std::string HintText(const Notes& notes, int status);

// A count with a dot between groups of three digits (60.170).
std::string GroupedCount(long long count);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_HINT_TEXTS_H_
