// The reference twin's own channels, for tests only: the working file read
// line by line and the output files written in blocks, each rule written out
// plainly, a byte at a time, sharing no code with the fast scan's channels.
//
// - Input: the file is read 512 bytes at a time; the first 1Ah or the end of
//   the file ends the data. A CR ends a line and takes one LF right after it;
//   an LF stays in the line, and so does a CR right after an LF that went
//   into it; a NUL is read, then dropped.
// - A line is gathered in pieces of 255 bytes, each made a Text and joined
//   onto the line so far, so the store holds the line about twice meanwhile.
// - Output: every line ends with CR LF; a full block of 512 bytes is passed
//   to its file when the next byte comes, the rest when the channel closes.
// - An open channel takes 512 bytes for its block, 64 for its bookkeeping and
//   the room of its full name from the twin's store (error 7 without room).
#ifndef FELDKORB_SCANNER_REFERENCE_CHANNELS_H_
#define FELDKORB_SCANNER_REFERENCE_CHANNELS_H_

#include <string_view>

#include "scanner/reference_store.h"

namespace feldkorb::reference {

// Registers the closing of every channel for the end of the run.
void StartTwinChannels();
void OpenTwinInput(int number, std::string_view name);
void OpenTwinOutput(int number, std::string_view name);
// The next line without its line end; error 62 at the end of the data.
Text ReadTwinLine(int number);
bool TwinAtEnd(int number);
void WriteTwinLine(int number, const Text& line);
void CloseTwinChannel(int number);
void CloseTwinChannels();

}  // namespace feldkorb::reference

#endif  // FELDKORB_SCANNER_REFERENCE_CHANNELS_H_
