// The console: the screen when standard output is a terminal, else the
// stream, and the item rule by which text is laid out on it.
//
// - The line width W is the terminal's columns (80 for the stream).
// - A line is ended before an item that does not fit (the item rule). Bytes
//   reach the stream unchanged; the screen shows control bytes other than
//   the console functions, and bytes that are not well-formed UTF-8, as a
//   stand-in, never raw.
// - All console text is copied to the printer while its copy is on.
#ifndef FELDKORB_FRAME_CONSOLE_H_
#define FELDKORB_FRAME_CONSOLE_H_

#include <initializer_list>
#include <string_view>

#include "frame/failure.h"

namespace feldkorb {

// Opens /dev/null in the place of each of the standard files 0, 1 and 2
// that the run was started without, so that no file that the run opens can
// take the console's number. Before anything else.
void OpenStandardFiles();

// Whether console text could not be written to standard output (a full
// medium, an I/O error; not a reader that closed its pipe).
bool ConsoleLost();

// Settles the target and the screen size, and gives the run's end and the
// interpreter their hold on the console; on the screen the cursor is hidden
// and the bottom row kept out of the scrolling text window.
void StartConsole();
// Puts the terminal back as it was found (cursor shown, whole screen
// scrolling); at every end of the run and before a pause.
void PutBackConsole();
// Takes the terminal over again after a stop (`stopped`) or a change of its
// size, as at the start: the size read anew, the bottom row kept free, the
// cursor hidden and on a fresh line inside the text window. A size change
// signal that leaves the size as it was changes nothing; the stream is left
// alone.
void ResumeConsole(bool stopped);

// Writes the console text gathered for the stream target; before anything
// else reaches standard output or error, before a pause and at every end.
void FlushConsole();

// The system's character output: bytes to standard output, one per write,
// unchanged; for reports, prompts and "*Unterbrochen*".
void CharacterOutput(std::string_view bytes);

// Clears the controlling terminal, if there is one, and homes the cursor.
void ClearScreen(Site site = Site::current());

// The items of a WriteLine or WriteText to the console, laid out by the item
// rule; `endLine` ends the line after them.
void WriteToConsole(std::initializer_list<std::string_view> items, bool endLine);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_CONSOLE_H_
