// The command interpreter's one command: copy SOURCE TARGET [/y] [>nul].
//
// Each name is quoted ("...") or a word without blanks; both follow the
// file-name rules of the program (upper-cased, matched without regard to
// case). The copy is byte for byte; a copy onto itself leaves the file as it
// is. Anything else is refused.
#ifndef FELDKORB_COMMAND_COPY_H_
#define FELDKORB_COMMAND_COPY_H_

#include <optional>
#include <string>
#include <string_view>

namespace feldkorb {

struct CopyCommand {
  std::string source;
  std::string target;
  bool toNull = false;  // >nul: the command's messages are not shown
};

// The command read from one command line; nothing when it is not a copy of
// this form.
std::optional<CopyCommand> ParseCopy(std::string_view line);

// Carries out the copy; false, with `message` set, when it fails.
bool CarryOut(const CopyCommand& command, std::string& message);

// The interpreter: argv is {program, "/C", command line}. Returns the exit
// status: 0 done, 1 the copy failed, 2 the command was refused.
int InterpreterMain(int argc, const char* const* argv);

}  // namespace feldkorb

#endif  // FELDKORB_COMMAND_COPY_H_
