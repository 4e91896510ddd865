#include "scanner/reference_channels.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include "frame/failure.h"
#include "frame/hints.h"

namespace feldkorb::reference {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kPiece = 255;
constexpr int kBookkeeping = 64;

struct Channel {
  bool open = false;
  bool input = false;
  int fd = -1;
  int room = 0;
  std::array<char, kBlock> block{};
  std::size_t length = 0;    // bytes in the block
  std::size_t position = 0;  // input: the next byte not read yet
  unsigned long reads = 0;   // input: blocks read so far
  bool endFlag = false;
  // Input, for the hint of a line too long for the store: lines begun, the
  // length of the last one so far, and whether it is still being read.
  unsigned long lines = 0;
  std::size_t lineLength = 0;
  bool lineOpen = false;
};

std::array<Channel, 256> channels;

Channel& OpenOne(int number) {
  if (number < 1 || number > 255) FatalError(kBadFileName);
  Channel& channel = channels[static_cast<std::size_t>(number)];
  if (!channel.open) FatalError(kBadFileName);
  return channel;
}

void Release(Channel& channel) {
  if (channel.fd >= 0) close(channel.fd);
  channel = Channel{};
}

// The name as the system is given it (upper case) and its full name.
std::string UpperCased(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

void Open(int number, std::string_view name, bool input) {
  if (number < 1 || number > 255) FatalError(kBadFileName);
  Channel& channel = channels[static_cast<std::size_t>(number)];
  if (channel.open) FatalError(kFileAlreadyOpen);
  const std::string path = UpperCased(name);
  char directory[PATH_MAX];
  const std::string full =
      getcwd(directory, sizeof directory) ? std::string(directory) + "/" + path : path;
  const int room = static_cast<int>(kBlock) + kBookkeeping + RoomOf(full.size());
  TakeStore(room, kOutOfMemory);
  const int fd =
      input ? open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
            : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    GiveStore(room);
    FatalError(SystemError(error, input ? Operation::kOpenInput : Operation::kOpenOutput, path));
  }
  channel = Channel{};
  channel.open = true;
  channel.input = input;
  channel.fd = fd;
  channel.room = room;
}

[[noreturn]] void FailTransfer(Channel& channel, int error) {
  GiveStore(channel.room);
  Release(channel);
  FatalError(SystemError(error, Operation::kTransfer));
}

// The next byte of the data without taking it, or -1 at its end.
int Peek(Channel& channel) {
  if (channel.endFlag) return -1;
  if (channel.position == channel.length) {
    BreakCheck();
    ssize_t got;
    do {
      got = read(channel.fd, channel.block.data(), kBlock);
    } while (got < 0 && errno == EINTR);
    if (got < 0) FailTransfer(channel, errno);
    channel.length = static_cast<std::size_t>(got);
    channel.position = 0;
    // What the page is shows in its first block.
    if (++channel.reads == 1)
      NoteFirstBytes(std::string_view(channel.block.data(), channel.length));
    if (got == 0) {
      channel.endFlag = true;
      return -1;
    }
  }
  const auto byte = static_cast<unsigned char>(channel.block[channel.position]);
  if (byte == 0x1A) {
    channel.endFlag = true;
    return -1;
  }
  return byte;
}

// Reads one line byte by byte, up to its CR (and the LF after it) or the end
// of the data; `keep` is handed each byte that goes into the line.
template <typename Keep>
void ReadBytesOfLine(Channel& channel, Keep keep) {
  bool afterLf = false;  // the last byte read went into the line and was an LF
  for (int byte; (byte = Peek(channel)) >= 0;) {
    ++channel.position;
    if (byte == '\0') {
      afterLf = false;
      continue;
    }
    if (byte == '\r' && !afterLf) {
      if (Peek(channel) == '\n') ++channel.position;
      return;
    }
    if (byte == '\n') NoteLineFeedInLine();
    afterLf = byte == '\n';
    ++channel.lineLength;
    keep(static_cast<char>(byte));
  }
}

// The rest of the line whose reading the store stopped, counted, not kept.
void MeasureRest(Channel& channel) {
  if (!BreakRequested()) ReadBytesOfLine(channel, [](char) {});
  channel.lineOpen = false;
}

void Pass(Channel& channel) {
  std::size_t done = 0;
  while (done < channel.length) {
    const ssize_t written = write(channel.fd, channel.block.data() + done, channel.length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) FailTransfer(channel, written == 0 ? ENOSPC : errno);
    done += static_cast<std::size_t>(written);
  }
  channel.length = 0;
}

void EndOfRun() {
  for (Channel& channel : channels) {
    if (!channel.open || !channel.input || channel.lines == 0) continue;
    if (channel.lineOpen) MeasureRest(channel);
    NoteLineInHand(channel.lines, channel.lineLength);
  }
  CloseTwinChannels();
}

}  // namespace

void StartTwinChannels() { AtEndOfRun(EndOfRun); }

void OpenTwinInput(int number, std::string_view name) { Open(number, name, true); }
void OpenTwinOutput(int number, std::string_view name) { Open(number, name, false); }

Text ReadTwinLine(int number) {
  Channel& channel = OpenOne(number);
  if (!channel.input || Peek(channel) < 0) FatalError(kInputPastEnd);
  ++channel.lines;
  channel.lineLength = 0;
  channel.lineOpen = true;
  Text line;
  std::string piece;
  // line = line + piece: the piece made a Text, the joined copy beside both.
  auto join = [&line, &piece] {
    if (piece.empty()) return;
    const Text made(piece);
    piece.clear();
    line = line + made;
  };
  ReadBytesOfLine(channel, [&](char byte) {
    piece.push_back(byte);
    if (piece.size() == kPiece) join();
  });
  channel.lineOpen = false;
  join();
  return line;
}

bool TwinAtEnd(int number) {
  Channel& channel = OpenOne(number);
  if (!channel.input) FatalError(kBadFileMode);
  return Peek(channel) < 0;
}

void WriteTwinLine(int number, const Text& line) {
  Channel& channel = OpenOne(number);
  if (channel.input) FatalError(kBadFileMode);
  auto put = [&channel](char byte) {
    if (channel.length == kBlock) Pass(channel);
    channel.block[channel.length++] = byte;
  };
  for (const char byte : line.View()) put(byte);
  put('\r');
  put('\n');
}

void CloseTwinChannel(int number) {
  if (number < 1 || number > 255) return;
  Channel& channel = channels[static_cast<std::size_t>(number)];
  if (!channel.open) return;
  if (!channel.input) Pass(channel);
  GiveStore(channel.room);
  Release(channel);
}

void CloseTwinChannels() {
  for (int number = 1; number <= 255; ++number) CloseTwinChannel(number);
}

}  // namespace feldkorb::reference
