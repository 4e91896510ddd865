// The run over the working files: six channels, one pass over the input,
// the summary line.
#ifndef FELDKORB_SCANNER_RUN_H_
#define FELDKORB_SCANNER_RUN_H_

// The channels that the run opens.
#include "scanner/files.h"

namespace feldkorb {

// Opens the working file and the five output files on their channels, their
// names resolved from one read of the directory.
void OpenScanChannels();

// Scans the working file into the five output files; never returns.
[[noreturn]] void RunScan();

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_RUN_H_
