// The claim of the current directory: one run at a time works in it.
//
// The working and output files have fixed names, so two runs in one
// directory would write into each other's files. A run claims the directory
// itself with an open-file lock (flock on the directory), which the system
// frees however the process ends and which leaves no file behind.
#ifndef FELDKORB_FRAME_CLAIM_H_
#define FELDKORB_FRAME_CLAIM_H_

#include <sys/types.h>

#include <string>

#include "frame/failure.h"
#include "frame/hints.h"

namespace feldkorb {

// Claims the current directory until the process ends. Error 70 when another
// process holds it, and when the directory cannot be opened to be claimed
// (no read permission): a run never goes on unclaimed there. Only a file
// system without such locks lets the run go on unclaimed. Each of these
// leaves a note for the hint. A later claim in the same process gives the
// earlier one up.
void ClaimDirectory(Site site = Site::current());

// Who holds a lock on the file `device`:`inode`, as far as `proc` (the
// process file system's mount point) shows it. The process that the lock
// list names is taken only where it has an open file on that file: the
// locker may have ended, its lock living on in a child, and its number may
// belong to another process by now. Otherwise the lock is found, its holder
// unnamed (pid 0).
ClaimHolder FindClaimHolder(dev_t device, ino_t inode, const std::string& proc = "/proc");

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_CLAIM_H_
