#include "frame/failure.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/signals.h"

namespace feldkorb {
namespace {

// Set by the signal handlers, taken by BreakCheck. `requestPending` (failure.h) lets the
// common case cost one test.
volatile sig_atomic_t breakSignal = 0;
volatile sig_atomic_t pauseRequest = 0;
volatile sig_atomic_t printerRequest = 0;
// The terminal may have changed under the screen: the run was continued
// after a stop (SIGCONT), or the terminal's size changed (SIGWINCH).
volatile sig_atomic_t resumeRequest = 0;
volatile sig_atomic_t resizeRequest = 0;

// Counts every break request, also those after the first.
volatile sig_atomic_t breakCount = 0;
// A request to end the process (SIGTERM, SIGHUP, SIGXCPU) has come, first or
// not: unlike a break from the keyboard it is not answered with the key
// prompt.
volatile sig_atomic_t terminationRequest = 0;

void OnBreak(int signo) {
  if (breakSignal == 0) breakSignal = signo;
  if (signo != SIGINT) terminationRequest = 1;
  breakCount = breakCount + 1;
  run_state::requestPending = 1;
}
void OnPause(int) {
  pauseRequest = 1;
  run_state::requestPending = 1;
}
void OnResume(int) {
  resumeRequest = 1;
  run_state::requestPending = 1;
}
void OnResize(int) {
  resizeRequest = 1;
  run_state::requestPending = 1;
}
void OnPrinter(int) {
  printerRequest = !printerRequest;
  run_state::requestPending = 1;
}

// A request to end the run interrupts a system call that waits (`restart`
// false), so that a write to a reader that stopped reading gives way to it;
// the other requests let the call go on.
void Handle(int signo, void (*handler)(int), bool restart = true) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = restart ? SA_RESTART : 0;
  sigaction(signo, &action, nullptr);
}

constexpr int kMaxActions = 8;
void (*actions[kMaxActions])() = {};
int actionCount = 0;
void (*beforeWaiting)() = nullptr;
// The next action to carry out; an action that fails is carried out again by
// the failure's own end, so that what it had not done yet still gets done.
int nextAction = 0;

void OutputNothing(std::string_view) {}
void DoNothing() {}
bool Never() { return false; }
void IgnoreFlag(bool) {}
void IgnoreStatus(int) {}
RunHooks hooks = {OutputNothing, DoNothing, Never,      DoNothing,
                  IgnoreFlag,    Never,     IgnoreFlag, IgnoreStatus};

void CharacterOutput(std::string_view bytes) { hooks.characterOutput(bytes); }

RunEnd runEnd = nullptr;
bool callerIgnoresTerminalStop = false;
bool ending = false;
bool prompted = false;
int exitStatus = 0;

// The site last entered; kept whole, as it is entered before every operation.

// The segment is the same for every failure of a run.
constexpr unsigned kCodeSegment = 0x1F4B;

// Fixed per call site: a hash of the calling file's name and line.
unsigned SiteOffset(const char* file, std::uint_least32_t line) {
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  std::uint32_t hash = 2166136261u;
  for (const char* p = base; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  for (int i = 0; i < 4; ++i) hash = (hash ^ ((line >> (8 * i)) & 0xFF)) * 16777619u;
  return (hash ^ (hash >> 16)) & 0xFFFF;
}

std::string Hex4(unsigned value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", value & 0xFFFF);
  return digits;
}

// The keys typed at a terminal in the background are the foreground's.
void DiscardTypedKeys() {
  if (isatty(STDIN_FILENO) && OwnsTerminal(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

// Shown only when both standard input and standard output are terminals of
// the run's own, and no request to end the process has come: that ends the
// run without a key.
void ContinuePrompt() {
  if (prompted) return;
  prompted = true;
  if (terminationRequest) return;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  if (!OwnsTerminal(STDIN_FILENO) || !OwnsTerminal(STDOUT_FILENO)) return;
  ReadyToWaitOutside();
  CharacterOutput("\r\nBeliebige Taste zum Fortsetzen drücken");
  usleep(100 * 1000);
  DiscardTypedKeys();
  termios saved;
  bool haveMode = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveMode) {
    termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  // A request to end the run (SIGTERM, SIGHUP, also a second Ctrl+C from
  // another process) ends the wait as a key would; one that came during the
  // pause before it too, as a Ctrl+C typed then does not.
  const sig_atomic_t requestsBefore = breakCount;
  while (breakCount == requestsBefore && !terminationRequest) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 100) > 0) {
      char key;
      if (read(STDIN_FILENO, &key, 1) >= 0 || errno != EINTR) break;
    }
  }
  if (haveMode) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  CharacterOutput("\r\n");
}

void Pause() {
  pauseRequest = 0;
  ReadyToWaitOutside();
  hooks.putBack();
  // SIGSTOP, not SIGTSTP: a run in an orphaned process group must stop too.
  raise(SIGSTOP);
  resumeRequest = 1;
}

[[noreturn]] void FinishRun(bool prompt) {
  ending = true;
  while (nextAction < actionCount) {
    actions[nextAction]();
    ++nextAction;
  }
  // Console text that did not reach standard output is a failure the caller
  // must see; the files are complete by now.
  hooks.flush();
  if (exitStatus == 0 && hooks.lost()) exitStatus = 61;
  hooks.writeHint(exitStatus);
  if (prompt) ContinuePrompt();
  hooks.setPrinterCopy(false);
  hooks.putBack();
  if (runEnd) runEnd(exitStatus);
  _exit(exitStatus);
}

}  // namespace

void StartRun() {
  run_state::requestPending = 0;
  breakSignal = 0;
  pauseRequest = 0;
  printerRequest = 0;
  resumeRequest = 0;
  resizeRequest = 0;
  actionCount = nextAction = 0;
  ending = prompted = false;
  exitStatus = 0;
  terminationRequest = 0;
  // Once: a later run of the same process would take the run's own
  // disposition for the caller's.
  static const bool terminalStopIgnored = [] {
    struct sigaction ignore = {}, caller = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &caller);
    return caller.sa_handler == SIG_IGN;
  }();
  callerIgnoresTerminalStop = terminalStopIgnored;
  for (const RunSignal& run : kRunSignals) {
    switch (run.role) {
      case SignalRole::kBreak:
        Handle(run.number, OnBreak, false);
        break;
      case SignalRole::kPause:
        Handle(run.number, OnPause);
        break;
      case SignalRole::kPrinterCopy:
        Handle(run.number, OnPrinter);
        break;
      case SignalRole::kResume:
        Handle(run.number, OnResume);
        break;
      case SignalRole::kResize:
        Handle(run.number, OnResize);
        break;
      case SignalRole::kIgnored:
        signal(run.number, SIG_IGN);
        break;
    }
  }
}

void SetRunHooks(const RunHooks& given) { hooks = given; }

void SetRunEnd(RunEnd end) { runEnd = end; }

void AtEndOfRun(void (*action)()) {
  if (actionCount < kMaxActions) actions[actionCount++] = action;
}

void BeforeWaitingOutside(void (*action)()) { beforeWaiting = action; }

void ReadyToWaitOutside() {
  if (beforeWaiting) beforeWaiting();
}

void BreakCheck() {
  if (!run_state::requestPending || ending) return;
  run_state::requestPending = 0;
  if (breakSignal != 0) {
    DiscardTypedKeys();
    CharacterOutput("*Unterbrochen*");
    exitStatus = 128 + breakSignal;
    FinishRun(true);
  }
  if (pauseRequest) Pause();
  if (resumeRequest || resizeRequest) {
    const bool stopped = resumeRequest;
    resumeRequest = 0;
    resizeRequest = 0;
    hooks.resume(stopped);
  }
  if (static_cast<bool>(printerRequest) != hooks.printerCopyOn()) {
    hooks.setPrinterCopy(printerRequest);
  }
}

bool BreakRequested() { return breakSignal != 0; }

bool TakesBytesWithinGrace(int fd) {
  pollfd output = {fd, POLLOUT, 0};
  const auto start = Clock::now();
  while (!Since(start, kGrace)) {
    const int ready = poll(&output, 1, kSliceMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) break;
  }
  return false;
}

bool PauseRequested() { return pauseRequest != 0; }

void PauseCheck() {
  if (!pauseRequest || breakSignal != 0 || ending) return;
  Pause();
  resumeRequest = 0;
  hooks.resume(true);
}

bool OwnsTerminal(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

bool CallerIgnoresTerminalStop() { return callerIgnoresTerminalStop; }

int BreakSignal() { return breakSignal; }

void FatalError(Error number) {
  // A failure met while the run is being ended after another (a full medium
  // under several files) is not reported again; the closing goes on.
  if (ending && exitStatus != 0) FinishRun(true);
  std::string report = "\r\n";
  report += ErrorMessage(number);
  // No line numbers: "Zeile " and "Keine Zeilennummer in " stand side by side.
  report += std::string(" in ") + "Zeile " + "Keine Zeilennummer in " + "Modul " + "FELDKORB" +
            " an Adresse " + Hex4(kCodeSegment) + ":" +
            Hex4(SiteOffset(run_state::currentSite.file_name(), run_state::currentSite.line()));
  report += "\r\n";
  CharacterOutput(report);
  if (exitStatus == 0) exitStatus = number;
  FinishRun(true);
}

void EndRun() { FinishRun(false); }

}  // namespace feldkorb
