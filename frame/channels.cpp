#include "frame/channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frame/hints.h"
#include "frame/modes.h"
#include "frame/names.h"

namespace feldkorb {
namespace {

// What an open channel keeps besides its block and its name.
constexpr int kBookkeepingRoom = 64;
// ReadLine gathers a line in pieces of this size, joined onto the line: a
// short line is a line of one piece.
constexpr std::size_t kPieceSize = kShortLineLength;
// An input channel takes its file from the system this much at a time and
// hands the bytes out in order, as reads of 512-byte blocks would give them:
// a system call per block would cost more than the scan of its bytes.
constexpr std::size_t kReadSize = 64 * 1024;

struct Channel {
  bool open = false;
  Mode mode = Mode::kInput;
  int fd = -1;
  int room = 0;
  std::string shownName;               // as the system was given it, for the hints
  std::array<char, kBlockSize> block;  // output
  std::vector<char> input;             // input: what the last read of the file gave
  int length = 0;                      // bytes in the block, or in `input`
  int position = 0;                    // input: the next byte not read yet
  unsigned long fills = 0;             // input: reads of the file so far
  bool endFlag = false;
  // Input: a line that cannot be handed out where it lies in `input` (it
  // holds a NUL or an LF, or it runs on past the bytes read) is gathered
  // here; kept from line to line, so that it seldom needs memory.
  std::string line;
  // Input, for the hint of a line too long for the store: lines begun so
  // far, the length of the last one as far as it was read, and whether it
  // was still being read.
  unsigned long lines = 0;
  std::size_t lineLength = 0;
  bool lineOpen = false;
};

std::array<Channel, 256> channels;

Channel& OpenNumber(int number) {
  if (number < 1 || number > 255 || !channels[number].open) FatalError(kBadFileName);
  return channels[number];
}

// A file opened for a channel, or the error that refused it.
struct Opened {
  int fd = -1;
  Error error = kPathFileAccess;  // when fd < 0
};

// A refusal whose cause the report alone does not tell.
Opened Refused(const std::string& path, FileFault fault, int error = 0) {
  NoteFileFault(path, fault, error);
  return Opened{-1, kPathFileAccess};
}

// An open that the system refused: its error, and the cause where a user
// needs it to act.
Opened Failed(const std::string& path, Mode mode, int error) {
  const Error number = SystemError(
      error, mode == Mode::kInput ? Operation::kOpenInput : Operation::kOpenOutput, path);
  if (number == kPathFileAccess) {
    NoteFileFault(
        path, error == EACCES || error == EPERM ? FileFault::kNoAccess : FileFault::kSystem, error);
  }
  return Opened{-1, number};
}

bool HasWriteBit(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// The input is the regular file of that name itself: no link is followed and
// nothing that could block the open (a FIFO) or never end (a device) is read.
Opened OpenInput(const std::string& path) {
  // Reading need not touch the file's access time, where the system allows
  // it (the file is the caller's own): that is work on every block read.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = open(path.c_str(), kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), kFlags);
  if (fd < 0) {
    if (errno == ELOOP) return Refused(path, FileFault::kNotRegular);
    return Failed(path, Mode::kInput, errno);
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const bool directory = S_ISDIR(status.st_mode);
    close(fd);
    return Refused(path, directory ? FileFault::kDirectory : FileFault::kNotRegular);
  }
  // Only a file that the run's own user made, under this one name, can be
  // the copy that this run made: another user may have put one in its place
  // (a directory that others can write) or linked one of the user's files
  // under the name. One that has lost its name since it was opened (another
  // entry renamed over it) is still the one opened, and no one else's.
  if (status.st_uid != geteuid() || status.st_nlink > 1) {
    close(fd);
    NoteForeignFile(path, status.st_uid, status.st_nlink);
    return Opened{-1, kPathFileAccess};
  }
  return Opened{fd};
}

// What stands under an output's name before the new file is made: nothing,
// or a link or writable regular file, which is removed (`old` then tells
// what it was); anything else is refused. fd < 0 with the error where the
// name cannot be made free.
Opened MakeRoomForOutput(const std::string& path, std::optional<struct stat>& old) {
  old.reset();
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? Opened{0} : Failed(path, Mode::kOutput, errno);
  }
  if (S_ISDIR(status.st_mode)) return Refused(path, FileFault::kDirectory);
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    return Refused(path, FileFault::kNotRegular);
  }
  // A file without any write permission is read-only for every user, also
  // for one the system would let write.
  if (S_ISREG(status.st_mode) && !HasWriteBit(status)) return Refused(path, FileFault::kReadOnly);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return errno == EACCES || errno == EPERM ? Refused(path, FileFault::kNotRemovable, errno)
                                             : Failed(path, Mode::kOutput, errno);
  }
  old = status;
  return Opened{0};
}

// An output file is made anew, never written through what stands under its
// name: a link or a writable regular file of that name is removed first and
// the new file is created exclusively, so a link planted by another user
// leads nowhere, another user's file is never written into, and nothing of
// the old contents outlives the open. The new file's bits are given as it is
// created (NewFileMode): the old file narrows them only where it was the
// user's own with one link.
Opened OpenOutputAnew(const std::string& path) {
  std::optional<struct stat> old;
  if (const Opened made = MakeRoomForOutput(path, old); made.fd < 0) return made;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      NewFileMode(0666, old ? &*old : nullptr));
  if (fd < 0) {
    // Something was put under the name between the removal and the create.
    if (errno == EEXIST) return Refused(path, FileFault::kChanged);
    return Failed(path, Mode::kOutput, errno);
  }
  return Opened{fd};
}

// Output files made anew ahead of their channels (EmptyOutputFile), open,
// by the program's name of each: the channel that opens the name takes the
// file, so it is made once.
struct MadeAhead {
  std::string name;
  int fd;
};
std::vector<MadeAhead> madeAhead;

// The file made ahead for `name`, no longer kept; fd < 0 where there is none.
Opened TakeMadeAhead(std::string_view name) {
  for (auto made = madeAhead.begin(); made != madeAhead.end(); ++made) {
    if (made->name != name) continue;
    const int fd = made->fd;
    madeAhead.erase(made);
    return Opened{fd};
  }
  return Opened{};
}

// Frees the number and the room; the file is closed.
void Release(Channel& channel) {
  if (channel.fd >= 0) close(channel.fd);
  channel.fd = -1;
  channel.open = false;
  GiveRoom(channel.room);
  channel.room = 0;
}

// A failed read, write or close of the file `name`: its error, and the file
// named where the error does not tell the cause.
[[noreturn]] void FailTransfer(const std::string& name, int error) {
  const Error number = SystemError(error, Operation::kTransfer);
  if (number == kPathFileAccess) NoteFileFault(name, FileFault::kSystem, error);
  FatalError(number);
}

// A failed read or write: the channel is closed at once, with what fitted.
[[noreturn]] void FailTransfer(Channel& channel, int error) {
  const std::string name = channel.shownName;
  Release(channel);
  FailTransfer(name, error);
}

// Passes the block to the file.
void PassBlock(Channel& channel) {
  int done = 0;
  while (done < channel.length) {
    const ssize_t written = write(channel.fd, channel.block.data() + done,
                                  static_cast<std::size_t>(channel.length - done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) FailTransfer(channel, written == 0 ? ENOSPC : errno);
    done += static_cast<int>(written);
  }
  channel.length = 0;
}

// Reads on in the file; false at its end, which sets the end flag.
bool FillBlock(Channel& channel) {
  // A long input, or a long stretch of bytes that make no line, never holds
  // up a request to end the run.
  BreakCheck();
  ssize_t got;
  do {
    got = read(channel.fd, channel.input.data(), channel.input.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) FailTransfer(channel, errno);
  channel.position = 0;
  channel.length = static_cast<int>(got);
  ++channel.fills;
  if (got == 0) channel.endFlag = true;
  // What the page is shows in its first block.
  if (channel.fills == 1)
    NoteFirstBytes(std::string_view(channel.input.data(), std::min<std::size_t>(got, kBlockSize)));
  return got > 0;
}

// PeekByte where the byte is not at hand: the end, a read, or 1Ah.
[[gnu::noinline]] int PeekByteSlowly(Channel& channel) {
  if (channel.endFlag) return -1;
  if (channel.position == channel.length && !FillBlock(channel)) return -1;
  const auto byte = static_cast<unsigned char>(channel.input[channel.position]);
  if (byte == 0x1A) {
    channel.endFlag = true;
    return -1;
  }
  return byte;
}

// The next byte without taking it, or -1 at the end of the data.
inline int PeekByte(Channel& channel) {
  if (!channel.endFlag && channel.position < channel.length) {
    const auto byte = static_cast<unsigned char>(channel.input[channel.position]);
    if (byte != 0x1A) return byte;
  }
  return PeekByteSlowly(channel);
}

// Bytes that ReadLine must look at one by one; all others are copied in runs.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special = {};
  special[0x00] = special[0x0A] = special[0x0D] = special[0x1A] = true;
  return special;
}();

// The first byte from `p` on that is NUL, LF, CR or 1Ah, or `end`. Lines are
// mostly ordinary bytes, so this is the hot loop of reading.
const char* NextSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  // The four bytes are the only ones up to 1Ah that matter, and bytes up to
  // 1Ah are rare in pages (tabs aside): they are picked out by one unsigned
  // comparison and then looked at one by one.
  const __m128i ctrlZ = _mm_set1_epi8(0x1A);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, ctrlZ), ctrlZ)));
    while (mask != 0) {
      const char* at = p + __builtin_ctz(mask);
      if (kSpecial[static_cast<unsigned char>(*at)]) return at;
      mask &= mask - 1;
    }
    p += 16;
  }
#endif
  while (p < end && !kSpecial[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The bytes among the 16 from `p` on (17 must be at hand) that end or break
// a line (NUL, LF, CR, 1Ah), and those that are `first` followed by `second`
// (either case where it is a lower-case letter), as bits 0 to 15: the line
// ends and the places where a mark may begin, found in one pass.
unsigned LineEvents(const char* p, char first, char second) {
  const bool letter = static_cast<unsigned>(second - 'a') < 26u;
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\x1A'))));
  // A letter's case bit is set before the comparison, so both cases match.
  const __m128i pairs = _mm_and_si128(
      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(first)),
      _mm_cmpeq_epi8(_mm_or_si128(after, _mm_set1_epi8(letter ? 0x20 : 0)), _mm_set1_epi8(second)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, pairs)));
#else
  unsigned events = 0;
  for (int i = 0; i < 16; ++i) {
    const char after = letter ? static_cast<char>(p[i + 1] | 0x20) : p[i + 1];
    if (kSpecial[static_cast<unsigned char>(p[i])] || (p[i] == first && after == second)) {
      events |= 1u << i;
    }
  }
  return events;
#endif
}

// The first byte from `p` on that is not NUL, or `end`: a stretch of NUL
// bytes (a sparse page, a disk image) is dropped as fast as it is read.
const char* PastNuls(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
    if (mask != 0xFFFF) return p + __builtin_ctz(~mask);
    p += 16;
  }
#endif
  while (p < end && *p == '\0') ++p;
  return p;
}

// A line is gathered in pieces of 255 bytes, each joined onto the line read
// so far. The store is charged for the piece as a Text of its own until it is
// joined, and for the joined copy beside the old line, so that it holds the
// line about twice meanwhile. This is that charge alone: where the bytes are
// kept is the reader's matter, and a line handed out where it lies is charged
// the same.
struct LineCharge {
  std::size_t length = 0;         // the line so far, its last piece included
  std::size_t joined = 0;         // bytes already joined onto the line
  StoreReservation lineRoom{0};   // the joined line
  StoreReservation pieceRoom{0};  // the piece being gathered

  void Join() {
    if (length == joined) return;
    lineRoom.Resize(static_cast<int>(length));
    pieceRoom.Resize(0);
    joined = length;
  }
  void Add(std::size_t count) {
    while (count > 0) {
      const std::size_t piece = length - joined;
      const std::size_t take = std::min(count, kPieceSize - piece);
      length += take;
      pieceRoom.Resize(static_cast<int>(piece + take));
      count -= take;
      if (length - joined == kPieceSize) Join();
    }
  }
  // The last piece joined; the line's own room is then the caller's to take.
  void Finish() {
    Join();
    lineRoom.Resize(0);
  }
  // Add(count), then Finish(), for a line of one piece: its piece beside its
  // joined copy is all that the store must hold meanwhile.
  void Whole(std::size_t count) {
    if (count > kPieceSize || length > 0) {
      Add(count);
      Finish();
    } else if (!StoreFits(2 * StoreRoom(static_cast<int>(count)))) {
      FatalError(kStoreFull);
    }
  }
};

// The end of the common line at the channel's position: ordinary bytes up
// to a CR, with the byte after the CR read already, or up to 1Ah; nullptr for
// any other line, and for one longer than `within` bytes. It can be handed
// out where it lies.
const char* WholeLineEnd(const Channel& channel, std::size_t within = kReadSize) {
  const char* run = channel.input.data() + channel.position;
  const char* end = channel.input.data() + channel.length;
  const char* limit = static_cast<std::size_t>(end - run) > within ? run + within : end;
  const char* stop = NextSpecial(run, limit);
  if (stop < limit && ((*stop == '\r' && end - stop >= 2) || *stop == '\x1A')) return stop;
  return nullptr;
}

// A CR that is no part of a line ends it, and takes one LF right after it.
void TakeLineEnd(Channel& channel) {
  ++channel.position;
  if (PeekByte(channel) == '\n') ++channel.position;
}

// Takes the common line that ends at `stop`, with its line end (at a 1Ah the
// data ends), as the line in hand: its bytes, where they lie.
// Takes `count` whole lines, up to `end`, the last of them `lastLength`
// bytes long, for the count of lines read and the hint of a line too long.
void TakeLinesTo(Channel& channel, const char* end, unsigned long count, std::size_t lastLength) {
  channel.lines += count;
  channel.lineLength = lastLength;
  channel.position = static_cast<int>(end - channel.input.data());
}

std::string_view TakeWholeLine(Channel& channel, const char* stop) {
  const char* run = channel.input.data() + channel.position;
  const std::string_view bytes(run, static_cast<std::size_t>(stop - run));
  TakeLinesTo(channel, stop, 1, bytes.size());
  if (*stop == '\r') TakeLineEnd(channel);
  return bytes;
}

// The bytes of the next line, charged as LineCharge says; the line's own
// room is not taken. They stay valid until the next read of the channel.
std::string_view NextLine(Channel& channel) {
  if (PeekByte(channel) < 0) FatalError(kInputPastEnd);
  LineCharge charge;
  // The common line is handed out where it lies; the steps below would give
  // the same bytes, the same charges and the same position.
  if (const char* stop = WholeLineEnd(channel)) {
    const std::string_view bytes = TakeWholeLine(channel, stop);
    charge.Whole(bytes.size());
    return bytes;
  }
  ++channel.lines;
  std::string& bytes = channel.line;
  bytes.clear();
  channel.lineLength = 0;
  channel.lineOpen = true;
  bool afterLf = false;  // the last byte taken into the line was an LF
  while (PeekByte(channel) >= 0) {
    const char* run = channel.input.data() + channel.position;
    const char* end = channel.input.data() + channel.length;
    const char* stop = NextSpecial(run, end);
    if (stop > run) {
      bytes.append(run, static_cast<std::size_t>(stop - run));
      channel.lineLength += static_cast<std::size_t>(stop - run);
      channel.position += static_cast<int>(stop - run);
      charge.Add(static_cast<std::size_t>(stop - run));
      afterLf = false;
      continue;
    }
    const char byte = *stop;
    if (byte == '\0') {
      afterLf = false;
      channel.position = static_cast<int>(PastNuls(stop + 1, end) - channel.input.data());
    } else if (byte == '\n' || afterLf) {
      ++channel.position;
      NoteLineFeedInLine();  // a CR is taken here only after an LF
      bytes.push_back(byte);
      ++channel.lineLength;
      charge.Add(1);
      afterLf = byte == '\n';
    } else {
      TakeLineEnd(channel);
      break;
    }
  }
  channel.lineOpen = false;
  charge.Finish();
  return bytes;
}

// The rest of a line whose reading the store stopped, counted as NextLine
// would take it, without keeping it; a break request stops the count.
void MeasureRestOfLine(Channel& channel) {
  bool afterLf = false;
  for (int byte; !BreakRequested() && (byte = PeekByte(channel)) >= 0;) {
    ++channel.position;
    if (byte == '\0') {
      afterLf = false;
    } else if (byte == '\n' || afterLf || byte != '\r') {
      ++channel.lineLength;
      afterLf = byte == '\n';
    } else {
      break;
    }
  }
  channel.lineOpen = false;
}

// The input line in hand when the run ends, for the hint of a line too long
// for the store; a channel closed before the end has none.
void NoteLineInHandAtEnd() {
  for (Channel& channel : channels) {
    if (!channel.open || channel.mode != Mode::kInput || channel.lines == 0) continue;
    if (channel.lineOpen) MeasureRestOfLine(channel);
    NoteLineInHand(channel.lines, channel.lineLength);
  }
}

void CloseAllAtEnd() { CloseAll(); }

}  // namespace

void StartChannels() {
  AtEndOfRun(NoteLineInHandAtEnd);
  AtEndOfRun(CloseAllAtEnd);
}

void OpenChannel(Mode mode, int number, const Text& fileName, Site site) {
  Enter(site);
  if (number < 1 || number > 255) FatalError(kBadFileName);
  Channel& channel = channels[number];
  if (channel.open) FatalError(kFileAlreadyOpen);
  // The program's own file names, written in lower case in its source, are
  // spelled as the system's names upper-cased: an entry spelled so wins over
  // its case twins, as the copy that makes the working file has it.
  const std::string path = ResolveName(UpperName(fileName.View()));
  const int room =
      kBlockSize + kBookkeepingRoom + StoreRoom(static_cast<int>(FullName(path).size()));
  TakeRoom(room, kOutOfMemory);
  Opened opened = mode == Mode::kOutput ? TakeMadeAhead(fileName.View()) : Opened{};
  if (opened.fd < 0) opened = mode == Mode::kInput ? OpenInput(path) : OpenOutputAnew(path);
  if (opened.fd < 0) {
    GiveRoom(room);
    FatalError(opened.error);
  }
  channel.open = true;
  channel.mode = mode;
  channel.fd = opened.fd;
  channel.room = room;
  channel.shownName = path;
  channel.length = 0;
  channel.position = 0;
  channel.endFlag = false;
  // What the page is shows in the first read of each file opened.
  channel.fills = 0;
  channel.lines = 0;
  channel.lineLength = 0;
  channel.lineOpen = false;
  // Input memory is kept for the next channel opened under the number.
  if (mode == Mode::kInput) channel.input.resize(kReadSize);
}

void EmptyOutputFile(const Text& fileName, Site site) {
  // No break request is acted on here: the emptying belongs to the copy made
  // just before it.
  run_state::currentSite = site;
  const std::string path = ResolveName(UpperName(fileName.View()));
  const Opened earlier = TakeMadeAhead(fileName.View());
  if (earlier.fd >= 0) close(earlier.fd);
  const Opened opened = OpenOutputAnew(path);
  if (opened.fd < 0) FatalError(opened.error);
  madeAhead.push_back({std::string(fileName.View()), opened.fd});
}

Text ReadLine(int number, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  return Text(NextLine(channel));
}

void ReadTrimmedLine(int number, TextView& line, BytesAhead* ahead, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  // The common line, short and lying whole in the bytes read: where the store
  // can hold it three times beside what it holds (while it is read, and as
  // read beside its two trimmed copies), none of the charges of reading and
  // trimming it can fail, so they are left out. A longer line is not looked
  // at twice.
  if (PeekByte(channel) >= 0) {
    const char* run = channel.input.data() + channel.position;
    const char* stop = WholeLineEnd(channel, kShortLineLength + 1);
    if (stop && StoreFits(3 * StoreRoom(static_cast<int>(stop - run)))) {
      if (ahead) {
        *ahead = {
            std::string_view(run, static_cast<std::size_t>(channel.length - channel.position)),
            channel.fills};
      }
      line = TextView(TrimBlanks(TakeWholeLine(channel, stop)));
      return;
    }
  }
  if (ahead) *ahead = {};
  line = TextView(NextLine(channel));
  // Trimmed in place, but charged as the steps on copies: the line as read
  // lives until the trimmed one is assigned, so the store holds it beside
  // both trimmed copies.
  const int readLength = line.Length();
  TextView rightTrimmed = TrimRight(std::move(line));
  const StoreReservation asRead(readLength);
  line = TrimLeft(std::move(rightTrimmed));
}

namespace {

// The run of whole short lines without a mark from the channel's position
// on, as PassLinesWithout and LinesWithout find it.
struct LinesAhead {
  const char* end = nullptr;   // after the line end of the last line
  const char* last = nullptr;  // where the last line begins
  std::size_t lastLength = 0, beforeLastLength = 0;
  unsigned long count = 0;
};

LinesAhead FindLinesAhead(const Channel& channel, std::string_view mark) {
  LinesAhead ahead;
  if (channel.endFlag || mark.size() < 2) return ahead;
  const char* const data = channel.input.data();
  const char* const end = data + channel.length;
  const char* line = data + channel.position;  // the line looked at
  // The events of each 16 bytes are taken in order; the lines whose bytes
  // reach into the last 16 bytes read are left to the reader.
  bool going = true;
  for (const char* p = line; going && end - p >= 17; p += 16) {
    for (unsigned events = LineEvents(p, mark[0], mark[1]); going && events != 0;
         events &= events - 1) {
      const char* at = p + __builtin_ctz(events);
      if (at < line) continue;  // the LF of the CR LF that ended the last line
      if (*at != '\r') {
        // NUL, LF or 1Ah (no line to pass over), the mark, or bytes too few
        // to tell, end the run; a pair that begins no mark does not.
        going = !kSpecial[static_cast<unsigned char>(*at)] &&
                static_cast<std::size_t>(end - at) >= mark.size() &&
                FindFolded(std::string_view(at, mark.size()), mark) != 0;
      } else if (at - line > kShortLineLength) {
        going = false;
      } else {
        ahead.beforeLastLength = ahead.lastLength;
        ahead.last = line;
        ahead.lastLength = static_cast<std::size_t>(at - line);
        ++ahead.count;
        line = at + (at[1] == '\n' ? 2 : 1);
        ahead.end = line;
      }
    }
    if (p + 16 - line > kShortLineLength) going = false;  // a long line
  }
  return ahead;
}

}  // namespace

void PassLinesWithout(int number, std::string_view mark, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  const LinesAhead ahead = FindLinesAhead(channel, mark);
  if (ahead.count < 2) return;
  TakeLinesTo(channel, ahead.last, ahead.count - 1, ahead.beforeLastLength);
}

std::string_view LinesWithout(int number, std::string_view mark, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  const LinesAhead ahead = FindLinesAhead(channel, mark);
  if (ahead.count == 0) return {};
  const char* begin = channel.input.data() + channel.position;
  return std::string_view(begin, static_cast<std::size_t>(ahead.end - begin));
}

void TakeLines(int number, std::string_view lines, unsigned long count, std::size_t lastLength,
               Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  const char* begin = channel.input.data() + channel.position;
  if (lines.data() != begin ||
      lines.size() > static_cast<std::size_t>(channel.length - channel.position)) {
    FatalError(kIllegalCall);
  }
  TakeLinesTo(channel, begin + lines.size(), count, lastLength);
}

bool AtEnd(int number, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kBadFileMode);
  return PeekByte(channel) < 0;
}

void WriteToChannel(int number, std::initializer_list<std::string_view> items, bool endLine) {
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kOutput) FatalError(kBadFileMode);
  auto put = [&channel](std::string_view bytes) {
    while (!bytes.empty()) {
      if (channel.length == kBlockSize) PassBlock(channel);
      const std::size_t take =
          std::min(bytes.size(), static_cast<std::size_t>(kBlockSize - channel.length));
      std::memcpy(channel.block.data() + channel.length, bytes.data(), take);
      channel.length += static_cast<int>(take);
      bytes.remove_prefix(take);
    }
  };
  for (const std::string_view item : items) put(item);
  if (endLine) put("\r\n");
}

void CloseChannel(int number, Site site) {
  Enter(site);
  if (number < 1 || number > 255 || !channels[number].open) return;
  Channel& channel = channels[number];
  if (channel.mode == Mode::kOutput) PassBlock(channel);
  const int fd = channel.fd;
  const std::string name = channel.shownName;
  channel.fd = -1;
  Release(channel);
  if (close(fd) != 0 && errno != EINTR) FailTransfer(name, errno);
}

void CloseAll(Site site) {
  Enter(site);
  for (int number = 1; number <= 255; ++number) {
    if (channels[number].open) CloseChannel(number, site);
  }
}

}  // namespace feldkorb
