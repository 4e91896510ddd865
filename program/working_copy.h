// The copy of the page to the working file, carried out inside the run where
// COMSPEC names no interpreter: the one command of the program's own
// interpreter, with its code and without its process.
#ifndef FELDKORB_PROGRAM_WORKING_COPY_H_
#define FELDKORB_PROGRAM_WORKING_COPY_H_

namespace feldkorb {

// Gives RunShell the in-run interpreter for this run.
void CopyInsideTheRun();

// Whether the copy just made inside the run has already made the outputs
// anew and empty, as it does before it puts the new working copy in place.
bool OutputsEmptiedByTheCopy();

}  // namespace feldkorb

#endif  // FELDKORB_PROGRAM_WORKING_COPY_H_
