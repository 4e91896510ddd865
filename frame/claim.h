// The claim of the current directory: one run at a time works in it.
//
// The working and output files have fixed names, so two runs in one
// directory would write into each other's files. A run claims the directory
// itself with an open-file lock (flock on the directory), which the system
// frees however the process ends and which leaves no file behind.
#ifndef FELDKORB_FRAME_CLAIM_H_
#define FELDKORB_FRAME_CLAIM_H_

#include "frame/failure.h"

namespace feldkorb {

// Claims the current directory until the process ends; error 70 when
// another run holds it. A directory that cannot be opened for reading, or a
// file system without such locks, goes unclaimed: the run goes on as before.
// A later claim in the same process gives the earlier one up.
void ClaimDirectory(Site site = Site::current());

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_CLAIM_H_
