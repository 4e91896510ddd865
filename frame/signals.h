// The signals of a run: what the program makes of each, and what the
// interpreter that it starts inherits.
//
// - Break requests end the run at the next operation ("*Unterbrochen*",
//   128 + the signal's number); pause, printer copy, resume and resize are
//   acted on there too. Handlers only set flags.
// - The interpreter starts with every caught signal at its default (a
//   handler of the program must never run in it); an ignored signal that it
//   is not given back stays ignored there, as SIGXFSZ does.
// - Header only: the interpreter program reads the same table.
#ifndef FELDKORB_FRAME_SIGNALS_H_
#define FELDKORB_FRAME_SIGNALS_H_

#include <signal.h>

#include <array>
#include <cstddef>

namespace feldkorb {

enum class SignalRole {
  kBreak,        // a request to end the run
  kPause,        // stop until the shell continues the run
  kPrinterCopy,  // switch the copy of the console text to the printer
  kResume,       // continued after a stop: take the terminal again
  kResize,       // the terminal changed its size
  kIgnored,      // no effect on the run
};

struct RunSignal {
  int number;
  SignalRole role;
  // Set back to the default in the interpreter.
  bool defaultInInterpreter;
  // The default disposition ends a process.
  bool endsByDefault;
};

inline constexpr RunSignal kRunSignals[] = {
    // Ctrl+C, a termination, the terminal closed, a CPU time limit reached
    // (the hard limit's SIGKILL follows it).
    {SIGINT, SignalRole::kBreak, true, true},
    {SIGTERM, SignalRole::kBreak, true, true},
    {SIGHUP, SignalRole::kBreak, true, true},
    {SIGXCPU, SignalRole::kBreak, true, true},
    {SIGTSTP, SignalRole::kPause, true, false},
    {SIGQUIT, SignalRole::kPrinterCopy, true, true},
    {SIGCONT, SignalRole::kResume, true, false},
    {SIGWINCH, SignalRole::kResize, true, false},
    // A closed pipe on standard output loses console bytes; it does not end
    // the run.
    {SIGPIPE, SignalRole::kIgnored, true, true},
    // A file size limit makes the write fail, which is reported; in the
    // interpreter too.
    {SIGXFSZ, SignalRole::kIgnored, false, true},
};

// Signals that the run leaves alone but whose default ends a process.
inline constexpr int kOtherEndingSignals[] = {SIGALRM, SIGUSR1, SIGUSR2};

// Every signal whose default ends a process: those the interpreter catches
// so that no partial copy outlives it.
inline constexpr auto kEndingSignals = [] {
  constexpr std::size_t kCount = [] {
    std::size_t count = std::size(kOtherEndingSignals);
    for (const RunSignal& run : kRunSignals) count += run.endsByDefault ? 1 : 0;
    return count;
  }();
  std::array<int, kCount> numbers{};
  std::size_t next = 0;
  for (const RunSignal& run : kRunSignals) {
    if (run.endsByDefault) numbers[next++] = run.number;
  }
  for (const int number : kOtherEndingSignals) numbers[next++] = number;
  return numbers;
}();

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_SIGNALS_H_
