// Advice for the ends of a run that the report alone does not explain to a
// user on Linux: one German line on standard error, written after the report
// (or the summary) and before the key prompt.
//
// - The causes are noted where they are known (the Note* functions of
//   frame/notes.h, reached through this header); the end of the run asks
//   for the hint that fits its exit status (frame/hint_texts.h), and the
//   notes are forgotten then.
// - Causes: lines that held an LF byte (a page with LF line ends, read as few
//   long lines) and a normal end or one with kIllegalCall or kStoreFull; a
//   file name beginning with "-" that could not be copied (kFileNotFound); a
//   command line over the limit (kIllegalCall); an interpreter that could not
//   be started (kIllegalCall); a failed copy whose cause the program can see
//   (several names, a directory, a directory or working copy that cannot be
//   written: kFileNotFound); a page that is UTF-16, compressed or binary; a
//   line too long for the store (kStoreFull); field tags that the start
//   patterns did not take (a normal end); a directory that could not be
//   claimed (kPermissionDenied) or went unclaimed; a file that could not be
//   used (kPathFileAccess, which and why); console text that was lost
//   (kDiskFull); a COMSPEC that is no absolute path and too many open files
//   for the interpreter (kIllegalCall); a page taken among entries that
//   differ only in case (any end whose own causes give no hint).
// - Standard output, the files and the exit status never depend on a hint; a
//   run without such a cause writes nothing to standard error.
#ifndef FELDKORB_FRAME_HINTS_H_
#define FELDKORB_FRAME_HINTS_H_

#include <string>

#include "frame/notes.h"

namespace feldkorb {

// The hint line (ended with "\n") for a run that ends with `status`, or ""
// when none fits; the notes are forgotten either way.
std::string TakeHint(int status);

// Writes TakeHint(status) to standard error. On a terminal the line ends
// with CR LF, so that the cursor stands at the start of the next row whatever
// the terminal's output mode. A reader that stopped reading is given up as
// the console is: once a request to end the run has come, after the grace.
void WriteHint(int status);

// Where WriteHint writes: standard error unless replaced; -1 writes nothing.
// In-process runs whose standard error is a log (the fuzzers) turn it off.
void SetHintOutput(int fd);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_HINTS_H_
