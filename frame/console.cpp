#include "frame/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/channels.h"
#include "frame/hints.h"
#include "frame/signals.h"

extern char** environ;

namespace feldkorb {
namespace {

std::string commandTail;
std::string givenArguments;

struct Console {
  bool screen = false;
  int columns = 80;  // C, also the line width W
  int rows = 25;     // R; console text uses rows 1 to R-1
  // Stream: bytes on the current line (tabs to the next multiple of 8).
  // Screen: the cursor's column, 0-based, and its row, 1-based.
  int column = 0;
  int row = 1;
  // Screen: a character stands in the last column and the next one wraps.
  bool wrapPending = false;
  // Stream: it is a terminal that takes no control sequences (TERM dumb);
  // a byte of the input still never reaches it as a control.
  bool terminal = false;
};
Console console;

int printerInput = -1;
pid_t printerPid = -1;

using Clock = std::chrono::steady_clock;

// The waits on other processes look for a break request in slices this long.
constexpr int kSliceMs = 50;
// How long a child that holds up a run being ended may go on before it is
// asked to end (SIGTERM), and again before it is killed; also how long a
// console that takes nothing may hold up the end of a run.
constexpr std::chrono::milliseconds kGrace{300};

bool Since(Clock::time_point start, std::chrono::milliseconds span) {
  return Clock::now() - start >= span;
}

// The first error of a console write (0: none): the run goes on and its end
// reports it (61).
int consoleError = 0;
// Once a break request has come, a console that took nothing for kGrace is
// given up: the rest of the run's console text is dropped.
bool consoleGivenUp = false;

// Whether `fd` takes bytes within the grace, after a break request.
bool TakesBytesSoon(int fd) {
  if (consoleGivenUp) return false;
  pollfd output = {fd, POLLOUT, 0};
  const auto start = Clock::now();
  while (!Since(start, kGrace)) {
    const int ready = poll(&output, 1, kSliceMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) break;
  }
  consoleGivenUp = true;
  return false;
}

// Writes to the console's files (standard output, the terminal). A reader
// that closed its pipe loses the bytes; any other failure is kept for the
// end of the run. A reader that stops reading holds the run only until a
// request to end it has come: the write then gives way (the request's
// signal interrupts it) and the rest is dropped after the grace.
void WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    if (BreakRequested() && !TakesBytesSoon(fd)) return;
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // Standard output was handed over non-blocking: wait until it takes more.
      pollfd output = {fd, POLLOUT, 0};
      poll(&output, 1, kSliceMs);
      continue;
    }
    if (written <= 0) {
      const int error = written == 0 ? ENOSPC : errno;
      if (error != EPIPE && consoleError == 0) {
        consoleError = error;
        NoteConsoleLost(error);
      }
      return;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// Waits until the child `pid` has ended and reaps it; its wait status. Once a
// break request has come, the child may go on for `patience`, is then asked
// to end and, when it has not after kGrace, killed: a request to end the run
// is never held up by a child that hangs.
int AwaitChild(pid_t pid, std::chrono::milliseconds patience, bool passInterrupt = false) {
  // Readable when the child has ended, so the wait ends at once; without it,
  // short sleeps.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  bool haveBreak = false, asked = false;
  Clock::time_point since;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (BreakRequested()) {
      if (!haveBreak) {
        haveBreak = true;
        since = Clock::now();
      }
      if (!asked && Since(since, patience)) {
        // A Ctrl+C sent to the program alone reaches the child as one.
        kill(pid, passInterrupt && BreakSignal() == SIGINT ? SIGINT : SIGTERM);
        asked = true;
        since = Clock::now();
      } else if (asked && Since(since, kGrace)) {
        kill(pid, SIGKILL);
      }
    }
    if (ended >= 0) {
      pollfd child = {ended, POLLIN, 0};
      poll(&child, 1, kSliceMs);
    } else {
      usleep(5 * 1000);
    }
  }
  if (ended >= 0) close(ended);
  return status;
}

// The printer's input is closed; it finishes the job by itself, unless the
// run is being ended and it does not within `patience`. A printer that
// stopped reading while a break request is pending is given no patience:
// it is asked to end at once, and the run then ends as a break.
void StopPrinter(std::chrono::milliseconds patience = kGrace) {
  if (printerInput < 0) return;
  close(printerInput);
  printerInput = -1;
  AwaitChild(printerPid, patience);
  printerPid = -1;
}

// The printer's input does not block: a printer that takes nothing holds the
// run only until a break request has come and kGrace has passed without it
// taking a byte. A slow printer that still reads is waited for.
void CopyToPrinter(std::string_view bytes) {
  std::size_t done = 0;
  bool haveBreak = false;
  Clock::time_point since;
  while (printerInput >= 0 && done < bytes.size()) {
    const ssize_t written = write(printerInput, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      haveBreak = false;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      if (BreakRequested()) {
        if (!haveBreak) {
          haveBreak = true;
          since = Clock::now();
        } else if (Since(since, kGrace)) {
          StopPrinter(std::chrono::milliseconds(0));
          return;
        }
      }
      pollfd printer = {printerInput, POLLOUT, 0};
      poll(&printer, 1, kSliceMs);
      continue;
    }
    StopPrinter();  // first, so the report itself does not fail again
    FatalError(kDeviceIoError);
  }
}

// Shown for a byte that must not reach the terminal as a control.
constexpr std::string_view kStandIn = "?";

// One character or one stand-in of the bytes at `bytes` (its lead 80h or
// above): `length` bytes, shown as they are when `shown`.
struct Utf8Piece {
  std::size_t length;
  bool shown;
};

// Only well-formed UTF-8 passes: shortest form, no surrogates, nothing above
// U+10FFFF. Anything else is cut into maximal invalid subparts (the longest
// beginning of a well-formed sequence, at least one byte), one stand-in
// each, so a truncated character costs one cell and a stray byte one. A
// well-formed C1 control (U+0080 to U+009F) is one character and so one
// stand-in.
Utf8Piece NextUtf8(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // ED A0 to ED BF are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  }
  if (length == 0) return {1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const bool fits =
        i < bytes.size() && (i == 1 ? at(i) >= low && at(i) <= high : (at(i) & 0xC0) == 0x80);
    if (!fits) return {i, false};
  }
  if (lead == 0xC2 && at(1) < 0xA0) return {2, false};  // C1
  return {length, true};
}

// Stream: console text is gathered and written in blocks, so that a run
// with many names does not cost a system call per name; FlushConsole
// writes what is gathered before anything else reaches the console's
// files and at every end. CR and LF become CR LF.
constexpr std::size_t kStreamBlock = 16 * 512;
std::string streamPending;

void StreamBytes(std::string_view bytes) {
  const std::size_t start = streamPending.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == '\r' || byte == '\n') {
      streamPending += "\r\n";
      console.column = 0;
      continue;
    }
    console.column = byte == '\t' ? (console.column / 8 + 1) * 8 : console.column + 1;
    const auto value = static_cast<unsigned char>(byte);
    if (!console.terminal || (value >= 0x20 && value < 0x7F) || byte == '\t' || byte == '\a') {
      streamPending += byte;
    } else if (value >= 0x80) {
      // A terminal takes C1 controls and broken sequences as controls too.
      const Utf8Piece piece = NextUtf8(bytes.substr(i));
      streamPending += piece.shown ? bytes.substr(i, piece.length) : kStandIn;
      console.column += static_cast<int>(piece.length) - 1;
      i += piece.length - 1;
    } else {
      streamPending += kStandIn;
    }
  }
  CopyToPrinter(std::string_view(streamPending).substr(start));
  if (streamPending.size() >= kStreamBlock) FlushConsole();
}

// The screen: the terminal's own handling of the last column and of the
// scrolling region matches the console's, so the model only tracks where the
// cursor is.
void ScreenLineEnd(std::string& out) {
  out += "\r\n";
  console.column = 0;
  console.wrapPending = false;
  if (console.row < console.rows - 1) ++console.row;
}

void ScreenCell(std::string& out, std::string_view glyph) {
  if (console.wrapPending) {
    console.column = 0;
    console.wrapPending = false;
    if (console.row < console.rows - 1) ++console.row;
  }
  out += glyph;
  if (console.column == console.columns - 1) {
    console.wrapPending = true;
  } else {
    ++console.column;
  }
}

void ScreenBytes(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      ScreenCell(out, bytes.substr(i, 1));
      continue;
    }
    if (byte >= 0x80) {
      const Utf8Piece piece = NextUtf8(bytes.substr(i));
      ScreenCell(out, piece.shown ? bytes.substr(i, piece.length) : kStandIn);
      i += piece.length - 1;
      continue;
    }
    switch (byte) {
      case 0x07:  // bell
        out += '\a';
        break;
      case 0x09: {  // tab to the next of the columns 9, 17, 25, ...
        const int stop = std::min((console.column / 8 + 1) * 8, console.columns);
        while (!console.wrapPending && console.column < stop) ScreenCell(out, " ");
        break;
      }
      case 0x0A:
      case 0x0D:
        ScreenLineEnd(out);
        break;
      case 0x0B:  // cursor home
      case 0x0C:  // clear the text window
        out += byte == 0x0B ? "\033[H" : "\033[H\033[J";
        console.row = 1;
        console.column = 0;
        console.wrapPending = false;
        break;
      case 0x1C:  // cursor right, left, up, down, within the text window
        console.wrapPending = false;
        if (console.column < console.columns - 1) {
          ++console.column;
          out += "\033[C";
        }
        break;
      case 0x1D:
        console.wrapPending = false;
        if (console.column > 0) {
          --console.column;
          out += "\033[D";
        }
        break;
      case 0x1E:
        console.wrapPending = false;
        if (console.row > 1) {
          --console.row;
          out += "\033[A";
        }
        break;
      case 0x1F:
        console.wrapPending = false;
        if (console.row < console.rows - 1) {
          ++console.row;
          out += "\033[B";
        }
        break;
      default:  // ESC, DEL and the other controls
        ScreenCell(out, kStandIn);
    }
  }
  WriteAll(STDOUT_FILENO, out.data(), out.size());
}

void ConsoleBytes(std::string_view bytes) {
  if (console.screen) {
    ScreenBytes(bytes);
    CopyToPrinter(bytes);
  } else {
    StreamBytes(bytes);
  }
}

// The characters on the console's current line, as the item rule sees them.
int ConsoleColumn() {
  return console.screen && console.wrapPending ? console.columns : console.column;
}

void ConsoleLineEnd() {
  if (console.screen) {
    std::string out;
    ScreenLineEnd(out);
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    CopyToPrinter("\r\n");
  } else {
    StreamBytes("\n");
  }
}

void WriteItems(int target, std::initializer_list<std::string_view> items, bool endLine,
                const Site& site) {
  Enter(site);
  if (target != kConsole) {
    WriteToChannel(target, items, endLine);
    return;
  }
  for (const std::string_view item : items) {
    const int c = ConsoleColumn();
    const auto length = static_cast<long>(item.size());
    if (c > 0 && (length >= 256 || length > console.columns - c)) ConsoleLineEnd();
    ConsoleBytes(item);
  }
  if (endLine) ConsoleLineEnd();
}

void TakeOverScreen() {
  if (!console.screen) return;
  std::string setup = "\033[?25l";
  if (console.rows >= 2) {
    // Setting the scrolling region homes the cursor: keep it where it is.
    setup += "\0337\033[1;" + std::to_string(console.rows - 1) + "r\0338";
  }
  WriteAll(STDOUT_FILENO, setup.data(), setup.size());
}

void ReadScreenSize() {
  winsize size = {};
  if (console.screen && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    console.columns = size.ws_col;
    console.rows = size.ws_row;
  }
}

}  // namespace

void SetArguments(int argc, const char* const* argv) {
  givenArguments.clear();
  for (int i = 1; i < argc; ++i) givenArguments.append(" ").append(argv[i]);
  commandTail = givenArguments.substr(0, 127);
}

void OpenStandardFiles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

bool ConsoleLost() { return consoleError != 0; }

namespace {

// A terminal that takes no control sequences: TERM unset, empty or "dumb".
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

}  // namespace

void StartConsole() {
  streamPending.clear();
  consoleError = 0;
  consoleGivenUp = false;
  console = Console();
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  console.screen = terminal && !DumbTerminal();
  console.terminal = terminal && !console.screen;
  ReadScreenSize();
  TakeOverScreen();
}

// The printer copy is not the terminal's: a pause leaves it on, so that it
// stays one print job; the end of the run switches it off.
void PutBackConsole() {
  FlushConsole();
  if (!console.screen) return;
  const std::string_view restore = "\0337\033[r\0338\033[?25h";
  WriteAll(STDOUT_FILENO, restore.data(), restore.size());
}

// Where the cursor stands is not known here: the shell has written while the
// run was stopped, a terminal that changes its size moves it and may drop
// the scrolling region. So the whole screen scrolls first, then two line
// ends and one row up: the cursor stands at the start of the row below its
// own, or, when that is the bottom row, of the row above it (the screen has
// scrolled twice). A fresh line inside the text window, nothing written over.
void ResumeConsole(bool stopped) {
  if (!console.screen) return;
  const int columns = console.columns, rows = console.rows;
  ReadScreenSize();
  if (!stopped && console.columns == columns && console.rows == rows) return;
  if (console.rows >= 2) {
    const std::string_view freshLine = "\0337\033[r\0338\r\n\n\033[A";
    WriteAll(STDOUT_FILENO, freshLine.data(), freshLine.size());
  }
  console.column = 0;
  console.wrapPending = false;
  console.row = console.rows - 1;
  TakeOverScreen();
}

void FlushConsole() {
  if (streamPending.empty()) return;
  // Cleared first: a write that gives way to a break request must not leave
  // the bytes for the end of the run to write again.
  const std::string bytes = std::move(streamPending);
  streamPending.clear();
  WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

void CharacterOutput(std::string_view bytes) {
  FlushConsole();
  for (const char byte : bytes) WriteAll(STDOUT_FILENO, &byte, 1);
  CopyToPrinter(bytes);
}

bool PrinterCopyOn() { return printerInput >= 0; }

void SetPrinterCopy(bool on) {
  if (!on) {
    StopPrinter();
    return;
  }
  if (printerInput >= 0) return;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) FatalError(kDeviceIoError);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, pipeEnds[0], STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  char program[] = "lpr";
  char* arguments[] = {program, nullptr};
  pid_t pid;
  const int failed = posix_spawnp(&pid, program, &files, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  close(pipeEnds[0]);
  if (failed != 0) {
    close(pipeEnds[1]);
    FatalError(kDeviceIoError);
  }
  printerInput = pipeEnds[1];
  printerPid = pid;
  fcntl(printerInput, F_SETFL, fcntl(printerInput, F_GETFL) | O_NONBLOCK);
}

std::string_view GivenArguments() { return givenArguments; }

namespace {

// The tail with CommandTail's cuts, upper-cased or as typed.
std::string CutTail(bool upper) {
  std::string_view tail = commandTail;
  const std::size_t first = tail.find_first_not_of(' ');
  tail.remove_prefix(first == std::string_view::npos ? tail.size() : first);
  std::string result;
  for (const char byte : tail) {
    if (byte == '\r' || byte == '\0') break;
    result.push_back(upper && byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : byte);
  }
  return result;
}

}  // namespace

Text CommandTail(Site site) {
  Enter(site);
  return Text(CutTail(true));
}

std::string TypedCommandTail(Site site) {
  Enter(site);
  return CutTail(false);
}

void ClearScreen(Site site) {
  Enter(site);
  const int terminal = DumbTerminal() ? -1 : open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) {
    WriteAll(terminal, "\033[H\033[2J", 7);
    close(terminal);
  }
  console.row = 1;
  console.column = 0;
  console.wrapPending = false;
}

std::string OwnInterpreter() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "command";
  std::string path(self, static_cast<std::size_t>(length));
  path.resize(path.rfind('/'));
  return path + "/../libexec/feldkorb/command";
}

namespace {

// In the child between vfork and exec, which shares the program's memory
// while the program waits, so only system calls. The interpreter is sent
// SIGTERM when the program dies, however it dies, so it never outlives the
// run (and can still remove what it was writing). While it runs, the
// keyboard's signals are its own.
[[noreturn]] void StartInterpreter(pid_t parent, const char* path, char* const* arguments,
                                   int report, const sigset_t* mask) {
  // The defaults first: the program's own handler would catch the signal
  // sent at its death, and the interpreter would live on; and none of its
  // handlers may run here, on the program's memory. Signals stay blocked
  // until then.
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (const RunSignal& run : kRunSignals) {
    if (run.defaultInInterpreter) sigaction(run.number, &byDefault, nullptr);
  }
  sigprocmask(SIG_SETMASK, mask, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // the program died before prctl
  execve(path, arguments, environ);
  const int code = errno;
  ssize_t ignored = write(report, &code, sizeof code);
  (void)ignored;
  _exit(127);
}

}  // namespace

bool RunShell(const Text& command, Site site) {
  Enter(site);
  if (command.Length() > kMaxCommandLength) {
    NoteLongCommand(command.Length());
    FatalError(kIllegalCall);
  }
  std::string interpreter;
  bool named = false;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "COMSPEC=", 8) == 0) {
      interpreter = *entry + 8;
      named = true;
      break;
    }
  }
  if (!named) interpreter = OwnInterpreter();
  // A relative name would be looked up from the current directory, which
  // may hold anything that a page came with.
  if (named && (interpreter.empty() || interpreter[0] != '/')) {
    NoteRelativeComspec(interpreter);
    FatalError(kIllegalCall);
  }
  // What the interpreter may write comes after the console text so far.
  FlushConsole();
  std::string switchC = "/C";
  std::string line(command.View());
  std::vector<char*> arguments = {interpreter.data()};
  if (!command.Empty()) {
    arguments.push_back(switchC.data());
    arguments.push_back(line.data());
  }
  arguments.push_back(nullptr);

  // The printer-copy key belongs to the interpreter while it runs. Ctrl+C
  // stays a break request: it reaches the interpreter too (at the terminal,
  // or passed on by the wait), and the run ends as a break.
  struct sigaction ignore = {}, savedQuit;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGQUIT, &ignore, &savedQuit);
  if (console.screen) WriteAll(STDOUT_FILENO, "\033[?25h", 6);

  // The child tells an exec that failed through this pipe; an exec that
  // works closes it.
  int report[2];
  int failed = pipe2(report, O_CLOEXEC) == 0 ? 0 : errno;
  pid_t pid = -1;
  if (failed == 0) {
    const pid_t parent = getpid();
    // vfork: a copy of the program's memory would cost more than the copy
    // of a small page.
    sigset_t all, mask;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &mask);
    pid = vfork();
    if (pid == 0) StartInterpreter(parent, interpreter.c_str(), arguments.data(), report[1], &mask);
    if (pid < 0) failed = errno;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    close(report[1]);
    int code;
    ssize_t got;
    while ((got = read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof code)) failed = code;
    close(report[0]);
  }
  int status = 0;
  if (pid > 0) status = AwaitChild(pid, std::chrono::milliseconds(0), true);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  if (console.screen) WriteAll(STDOUT_FILENO, "\033[?25l", 6);
  // A copy ended by a request to end the run is a break, not a failed copy.
  BreakCheck();
  if (failed != 0) {
    const Error error = SystemError(failed, Operation::kStart);
    if (error != kOutOfMemory) {
      if (failed == EMFILE || failed == ENFILE) {
        NoteInterpreterFilesExhausted();
      } else {
        NoteInterpreterNotStarted(interpreter, named);
      }
    }
    FatalError(error);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WriteLine(int target, std::initializer_list<std::string_view> items, Site site) {
  WriteItems(target, items, true, site);
}

void WriteText(int target, std::initializer_list<std::string_view> items, Site site) {
  WriteItems(target, items, false, site);
}

}  // namespace feldkorb
