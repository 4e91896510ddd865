// A slow twin of the scan, for tests only: every step of the run, the tag
// finder, the name, label, value and option steps and the record blocks is
// made as the Texts it names, one copy per step, so that the store is charged
// by the Text values alone and no room is worked out by hand. It reads,
// writes and keeps its store with its own code (reference_channels.h,
// reference_store.h), none of the fast scan's, and notes the same hints.
// The fast scan must give the same status, console text, hint and files on
// every page; the two are compared by scanner/reference_compare.h.
#ifndef FELDKORB_SCANNER_REFERENCE_H_
#define FELDKORB_SCANNER_REFERENCE_H_

namespace feldkorb::reference {

// Scans FELDKORB.INP of the current directory into the five output files, as
// RunScan does; never returns.
[[noreturn]] void RunReferenceScan();

}  // namespace feldkorb::reference

#endif  // FELDKORB_SCANNER_REFERENCE_H_
