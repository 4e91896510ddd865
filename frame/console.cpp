#include "frame/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/hints.h"
#include "frame/printer.h"
#include "frame/process.h"
#include "frame/standins.h"

namespace feldkorb {
namespace {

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

// The first error of a console write (0: none): the run goes on and its end
// reports it (61).
int consoleError = 0;
// Once a break request has come, a console that took nothing for kGrace is
// given up: the rest of the run's console text is dropped.
bool consoleGivenUp = false;

// Whether `fd` takes bytes within the grace, after a break request.
bool TakesBytesSoon(int fd) {
  if (consoleGivenUp) return false;
  if (TakesBytesWithinGrace(fd)) return true;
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

}  // namespace

void WriteToConsole(std::initializer_list<std::string_view> items, bool endLine) {
  for (const std::string_view item : items) {
    const int c = ConsoleColumn();
    const auto length = static_cast<long>(item.size());
    if (c > 0 && (length >= 256 || length > console.columns - c)) ConsoleLineEnd();
    ConsoleBytes(item);
  }
  if (endLine) ConsoleLineEnd();
}

namespace {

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

bool DumbTerminal();

// The screen is a terminal that takes control sequences and whose
// foreground the run is in; a run in the background writes to its terminal
// as to the stream (80 wide), control bytes of the page still shown as
// stand-ins, and never sets its modes or the screen.
void SettleTarget() {
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  console.screen = terminal && !DumbTerminal() && OwnsTerminal(STDOUT_FILENO);
  console.terminal = terminal && !console.screen;
  if (!console.screen) {
    console.columns = Console().columns;
    console.rows = Console().rows;
  }
  ReadScreenSize();
}

}  // namespace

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

void ShowCursor(bool shown) {
  if (console.screen) WriteAll(STDOUT_FILENO, shown ? "\033[?25h" : "\033[?25l", 6);
}

}  // namespace

void StartConsole() {
  SetRunHooks({CharacterOutput, FlushConsole, ConsoleLost, PutBackConsole, ResumeConsole,
               PrinterCopyOn, SetPrinterCopy, WriteHint});
  SetInterpreterConsole({FlushConsole, ShowCursor});
  streamPending.clear();
  consoleError = 0;
  consoleGivenUp = false;
  console = Console();
  SettleTarget();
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
//
// A stop may also have moved the run between the foreground and the
// background (bg, fg): the target is settled anew.
void ResumeConsole(bool stopped) {
  const int columns = console.columns, rows = console.rows;
  if (stopped) {
    FlushConsole();
    SettleTarget();
  } else {
    ReadScreenSize();
  }
  if (!console.screen) return;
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

void ClearScreen(Site site) {
  Enter(site);
  const int terminal = DumbTerminal() ? -1 : open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) {
    // The screen of a run in the background is the foreground's.
    if (OwnsTerminal(terminal)) WriteAll(terminal, "\033[H\033[2J", 7);
    close(terminal);
  }
  console.row = 1;
  console.column = 0;
  console.wrapPending = false;
}

}  // namespace feldkorb
