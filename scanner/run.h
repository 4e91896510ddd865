// The run over the working files: six channels, one pass over the input,
// the summary line.
#ifndef FELDKORB_SCANNER_RUN_H_
#define FELDKORB_SCANNER_RUN_H_

// The channels that the run opens.
#include <string>

#include "scanner/files.h"

namespace feldkorb {

// Opens the working file and the five output files on their channels, their
// names resolved from one read of the directory.
void OpenScanChannels();

// Ends the run with 75 where the page `page` (a path as the system takes it)
// is one of the output files, which the run would overwrite: cp refuses to
// copy a file onto itself for the same reason.
void RefuseOutputAsPage(const std::string& page);

// Makes the output files anew and empty, as opening them would, once a new
// working copy is there: a run that ends before its scan then never leaves
// the previous page's results beside the new page. No break request is
// acted on in between.
void EmptyOutputFiles();

// Scans the working file into the five output files; never returns.
[[noreturn]] void RunScan();

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_RUN_H_
