// The one failure convention and the three ends of a run.
//
// - FatalError reports a numbered German message on standard output, carries
//   out the end-of-run actions, may wait for a key and ends the process with
//   the error number as its exit status.
// - EndRun is the normal end (status 0, or 61 when console text was lost); a
//   break request (frame/signals.h) ends the run at the next operation with
//   "*Unterbrochen*" and status 128 + the signal's number.
// - Signal handlers only set flags; BreakCheck acts on them.
// - The console, the printer and the hints stand above this layer: the run
//   reaches them through the hooks that the console gives as it starts.
#ifndef FELDKORB_FRAME_FAILURE_H_
#define FELDKORB_FRAME_FAILURE_H_

#include <chrono>
#include <csignal>
#include <source_location>
#include <string_view>

#include "frame/errors.h"

namespace feldkorb {

// Where an operation was called from; reported as the code location.
using Site = std::source_location;

// Takes over the signals of the run and starts its failure state afresh.
// Called once, before the first operation.
void StartRun();

// What the end of a run and the requests do with the console, the printer
// and the hints. Kept from one run to the next; until the first are given,
// nothing is written.
struct RunHooks {
  void (*characterOutput)(std::string_view bytes);
  void (*flush)();
  bool (*lost)();
  void (*putBack)();
  void (*resume)(bool stopped);
  bool (*printerCopyOn)();
  void (*setPrinterCopy)(bool on);
  void (*writeHint)(int status);
};
void SetRunHooks(const RunHooks& hooks);

// How the process ends once a run is over: _exit(status) unless replaced.
// Fuzzing and in-process tests put a function here that throws, so that one
// process can carry out many runs.
using RunEnd = void (*)(int status);
void SetRunEnd(RunEnd end);

// Registers an action for every end of the run; actions run in the order of
// registration.
void AtEndOfRun(void (*action)());
// Registers what must reach its files before the run waits on something
// outside it (a pause, the key prompt, a printer that takes no more): the
// output held back to be written in larger pieces. One action; a later one
// replaces it.
void BeforeWaitingOutside(void (*action)());
// Carries out that action; every wait on something outside the run calls it
// first.
void ReadyToWaitOutside();

// The state that Enter keeps, in the header so that the check every
// operation starts with is inlined: the site last entered (kept whole) and
// whether a request is pending, which lets the common case cost one test.
namespace run_state {
inline Site currentSite;
inline volatile std::sig_atomic_t requestPending = 0;  // set by the handlers
}  // namespace run_state

void BreakCheck();

// Records `site` as the place the program stands at, then BreakCheck. Every
// operation of the frame starts with it.
inline void Enter(const Site& site) {
  run_state::currentSite = site;
  if (run_state::requestPending) BreakCheck();
}

// Acts on a pending break, pause or printer-copy request, and takes the
// terminal again after a stop (SIGCONT) or a change of its size (SIGWINCH);
// returns at once when nothing is pending.
void BreakCheck();

// Whether a break request has come. For the waits on other processes (the
// interpreter, the printer), which must not outlast a request to end.
bool BreakRequested();
// The signal of the pending break request, 0 when none has come.
int BreakSignal();

using Clock = std::chrono::steady_clock;

// The waits on other processes and on readers look for a break request in
// slices this long.
inline constexpr int kSliceMs = 50;
// How long a child that holds up a run being ended may go on before it is
// asked to end (SIGTERM), and again before it is killed; also how long a
// console or standard error that takes nothing may hold up the end of a run.
inline constexpr std::chrono::milliseconds kGrace{300};

inline bool Since(Clock::time_point start, std::chrono::milliseconds span) {
  return Clock::now() - start >= span;
}

// Whether `fd` takes bytes within kGrace; for a write that a break request
// has interrupted, so that a reader that stopped reading is given up.
bool TakesBytesWithinGrace(int fd);

// Whether a pause request is pending, and the pause itself for a wait that
// cannot reach the next operation (the interpreter's copy): the terminal put
// back, the process stopped until it is continued, the terminal taken again.
// A break request pending beside it is left to the wait.
bool PauseRequested();
void PauseCheck();

// Whether the run may act on the terminal `fd` (its modes, the key prompt,
// the screen): `fd` is no terminal of the run's session, or the run's process
// group is in the foreground there. A run in the background leaves it alone,
// so that it never stops itself on the terminal.
bool OwnsTerminal(int fd);

// The run ignores SIGTTOU, so that a write to the terminal from the
// background never stops it; the programs it starts get the disposition
// that the run was started with.
bool CallerIgnoresTerminalStop();

// Ends the run with error `number`, reported at the site last entered.
[[noreturn]] void FatalError(Error error);

// The normal end of a run.
[[noreturn]] void EndRun();

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_FAILURE_H_
