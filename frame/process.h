// The command interpreter: RunShell starts it on one command line and waits
// for it; AwaitChild, the wait on a child that gives way to a request to end
// the run, serves the printer too.
#ifndef FELDKORB_FRAME_PROCESS_H_
#define FELDKORB_FRAME_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>

#include "frame/failure.h"
#include "frame/text.h"

namespace feldkorb {

// The longest command line that RunShell hands on.
inline constexpr int kMaxCommandLength = 124;

// Waits until the child `pid` has ended and reaps it; its wait status. Once a
// break request has come, the child may go on for `patience`, is then asked
// to end (and continued, so that a stopped child can act on it) and, when it
// has not ended after kGrace, killed: a request to end the run is never held
// up by a child that hangs. For the `interpreter`, a Ctrl+C sent to the
// program alone reaches it as one, and a pause request stops it with the
// program and continues it with the program.
int AwaitChild(pid_t pid, std::chrono::milliseconds patience, bool interpreter = false);

// What RunShell needs of the console, which stands above this file: the
// console text so far written out before the interpreter writes, the cursor
// shown while it runs. The console gives it as it starts.
struct InterpreterConsole {
  void (*flush)();
  void (*showCursor)(bool shown);
};
void SetInterpreterConsole(const InterpreterConsole& console);

// The program's own interpreter carried out inside the run, for a run that
// holds its code (the program above this file gives it): `command` as that
// interpreter would carry out `/C command`, its exit status the result.
using InRunInterpreter = int (*)(const std::string& command);
void SetInRunInterpreter(InRunInterpreter interpreter);

// Runs `command` through the interpreter named by COMSPEC (or the program's
// own) as `/C command`. Error 5 for a command longer than 124 characters or
// an interpreter that cannot be started, error 7 when memory is short.
// Without COMSPEC, the in-run interpreter, where one is given, carries the
// command out and no process is started. Returns whether the interpreter
// reported success.
bool RunShell(const Text& command, Site site = Site::current());

// The path of the program's own interpreter, beside the running program.
std::string OwnInterpreter();

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_PROCESS_H_
