// The program above the frame and the scanner: banner, file name, the copy
// to the working file, then the scan.
#ifndef FELDKORB_PROGRAM_ENTRY_H_
#define FELDKORB_PROGRAM_ENTRY_H_

namespace feldkorb {

// Runs the program on its arguments; never returns.
[[noreturn]] void RunProgram(int argc, const char* const* argv);

}  // namespace feldkorb

#endif  // FELDKORB_PROGRAM_ENTRY_H_
