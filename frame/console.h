// The console, the command tail and the shell-out: the frame's layer over
// everything that is not a file.
//
// - The console is the screen when standard output is a terminal, else the
//   stream; its line width W is the terminal's columns (80 for the stream).
// - WriteLine and WriteText write items to the console or to a channel; on
//   the console a line is ended before an item that does not fit (the item
//   rule). Bytes reach the stream unchanged; the screen shows control bytes
//   other than the console functions, and bytes that are not well-formed
//   UTF-8, as a stand-in, never raw.
// - RunShell runs one command line through the command interpreter.
#ifndef FELDKORB_FRAME_CONSOLE_H_
#define FELDKORB_FRAME_CONSOLE_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "frame/failure.h"
#include "frame/text.h"

namespace feldkorb {

// The target of WriteLine and WriteText that is not a channel.
inline constexpr int kConsole = 0;
// The longest command line that RunShell hands on.
inline constexpr int kMaxCommandLength = 124;

// Keeps the program's arguments for CommandTail.
void SetArguments(int argc, const char* const* argv);

// Opens /dev/null in the place of each of the standard files 0, 1 and 2
// that the run was started without, so that no file that the run opens can
// take the console's number. Before anything else.
void OpenStandardFiles();

// Whether console text could not be written to standard output (a full
// medium, an I/O error; not a reader that closed its pipe).
bool ConsoleLost();

// Settles the target and the screen size; on the screen the cursor is hidden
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

// The copy of all console text to the printer, switched by the printer-copy
// request; a printer that cannot be started or refuses a write ends the run
// with error 57.
bool PrinterCopyOn();
void SetPrinterCopy(bool on);

// The arguments as given, each led by a blank, before any cut.
std::string_view GivenArguments();

// The arguments as one blank-led tail of at most 127 bytes, leading blanks
// skipped, cut at the first CR or NUL, a to z upper-cased.
Text CommandTail(Site site = Site::current());
// The same bytes as CommandTail, not upper-cased: the spelling that the user
// typed, which wins among entries that differ only in case. Not a Text, so
// the store is not charged for it.
std::string TypedCommandTail(Site site = Site::current());

// Clears the controlling terminal, if there is one, and homes the cursor.
void ClearScreen(Site site = Site::current());

// Runs `command` through the interpreter named by COMSPEC (or the program's
// own) as `/C command`. Error 5 for a command longer than 124 characters or
// an interpreter that cannot be started, error 7 when memory is short.
// Returns whether the interpreter reported success.
bool RunShell(const Text& command, Site site = Site::current());

// The path of the program's own interpreter, beside the running program.
std::string OwnInterpreter();

void WriteLine(int target, std::initializer_list<std::string_view> items,
               Site site = Site::current());
void WriteText(int target, std::initializer_list<std::string_view> items,
               Site site = Site::current());

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_CONSOLE_H_
