// Line reading: NextLine gathers a line by the rules of its end, the common
// line (short, ordinary bytes up to a CR, lying whole in the bytes read) is
// handed out where it lies with the same bytes, charges and position, and
// ReadTrimmedLine gives the trimmed line charged as its steps on copies.
#include "frame/lines.h"

#include <string>
#include <string_view>
#include <utility>

#include "frame/bytes.h"
#include "frame/channels.h"
#include "frame/hints.h"
#include "frame/input.h"
#include "frame/store.h"

namespace feldkorb {

using channel_state::Channel;
using channel_state::channels;
using channel_state::kReadSize;
using channel_state::LineByte;
using channel_state::OpenNumber;
using channel_state::PeekByte;

namespace {

// The end of the common line at the channel's position: ordinary bytes up
// to a CR, with the byte after the CR read already, or up to 1Ah; nullptr for
// any other line, and for one longer than `within` bytes. It can be handed
// out where it lies.
const char* WholeLineEnd(const Channel& channel, std::size_t within = kReadSize) {
  const char* run = channel.input.data() + channel.position;
  const char* end = channel.input.data() + channel.length;
  const char* limit = static_cast<std::size_t>(end - run) > within ? run + within : end;
  // The index of the read, where it was made, knows the next line end.
  const char* data = channel.input.data();
  const char* stop =
      channel.index.fill == channel.fills
          ? data + channel_state::NextEnd(channel.index, static_cast<std::size_t>(run - data),
                                          static_cast<std::size_t>(limit - data))
          : channel_state::NextSpecial(run, limit);
  // A CR whose next byte is at hand ends the line; so does the end of the
  // data at 1Ah. NUL and LF need the reader's steps.
  if (stop < limit && ((*stop == '\r' && end - stop >= 2) || *stop == '\x1A')) return stop;
  return nullptr;
}

// Takes the CR that ended a line, and what of its next bytes belongs to its
// end, reading on where they are not at hand.
void TakeLineEnd(Channel& channel) {
  ++channel.position;
  if (channel_state::EndsWithTheCr(PeekByte(channel))) ++channel.position;
}

// Takes the common line that ends at `stop`, with its line end (at a 1Ah the
// data ends), as the line in hand: its bytes, where they lie.
std::string_view TakeWholeLine(Channel& channel, const char* stop) {
  const char* run = channel.input.data() + channel.position;
  const std::string_view bytes(run, static_cast<std::size_t>(stop - run));
  channel_state::TakeLinesTo(channel, stop, 1, bytes.size());
  if (*stop == '\r') TakeLineEnd(channel);
  return bytes;
}

// The bytes of the next line, charged as LineReadCharge says; the line's own
// room is not taken. They stay valid until the next read of the channel.
std::string_view NextLine(Channel& channel) {
  if (PeekByte(channel) < 0) FatalError(kInputPastEnd);
  LineReadCharge charge;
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
    const char* stop = channel_state::NextSpecial(run, end);
    if (stop > run) {
      bytes.append(run, static_cast<std::size_t>(stop - run));
      channel.lineLength += static_cast<std::size_t>(stop - run);
      channel.position += static_cast<int>(stop - run);
      charge.Add(static_cast<std::size_t>(stop - run));
      afterLf = false;
      continue;
    }
    // NUL, LF or CR: 1Ah ended the data above.
    const char byte = *stop;
    const LineByte role = channel_state::ClassOf(byte, afterLf);
    if (role == LineByte::kEnd) {
      TakeLineEnd(channel);
      break;
    }
    if (role == LineByte::kDropped) {
      // A stretch of NUL bytes (a sparse page, a disk image) is dropped as
      // fast as it is read.
      channel.position =
          static_cast<int>(channel_state::PastNuls(stop + 1, end) - channel.input.data());
    } else {
      ++channel.position;
      NoteLineFeedInLine();  // a CR is kept only after an LF
      bytes.push_back(byte);
      ++channel.lineLength;
      charge.Add(1);
    }
    afterLf = role == LineByte::kKept && byte == '\n';
  }
  channel.lineOpen = false;
  charge.Finish();
  return bytes;
}

// The rest of a line whose reading the store stopped, counted as NextLine
// would take it, its LFs noted as NextLine notes them, without keeping it; a
// break request stops the count.
void MeasureRestOfLine(Channel& channel) {
  bool afterLf = false;
  for (int byte; !BreakRequested() && (byte = PeekByte(channel)) >= 0;) {
    ++channel.position;
    const LineByte role = channel_state::ClassOf(static_cast<char>(byte), afterLf);
    if (role == LineByte::kEnd) break;
    if (role == LineByte::kKept) {
      ++channel.lineLength;
      // An LF in the rest is in the line as much as one read before it.
      if (byte == '\n') NoteLineFeedInLine();
    }
    afterLf = role == LineByte::kKept && byte == '\n';
  }
  channel.lineOpen = false;
}

}  // namespace

void channel_state::NoteLineInHandAtEnd() {
  for (Channel& channel : channels) {
    if (!channel.open || channel.mode != Mode::kInput || channel.lines == 0) continue;
    if (channel.lineOpen) MeasureRestOfLine(channel);
    NoteLineInHand(channel.lines, channel.lineLength);
  }
}

Text ReadLine(int number, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  return Text(NextLine(channel));
}

void ReadTrimmedLine(int number, TextView& line, LineInRead* where, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  // The common line, short and lying whole in the bytes read: where the
  // store admits reading and trimming it at once (ShortLineReadFits), none of
  // the charges of its steps can fail, so they are left out. A longer line is
  // not looked at twice.
  if (PeekByte(channel) >= 0) {
    const char* run = channel.input.data() + channel.position;
    const char* stop = WholeLineEnd(channel, kShortLineLength + 1);
    if (stop && ShortLineReadFits(static_cast<std::size_t>(stop - run))) {
      line = TextView(TrimBlanks(TakeWholeLine(channel, stop)));
      if (where) *where = {number, channel.fills};
      return;
    }
  }
  line = TextView(NextLine(channel));
  // A line read across reads lies in none of them, which MarksInLine sees.
  if (where) *where = {number, channel.fills};
  // Trimmed in place, but charged as the steps on copies: the line as read
  // lives until the trimmed one is assigned, so the store holds it beside
  // both trimmed copies.
  const int readLength = line.Length();
  TextView rightTrimmed = TrimRight(std::move(line));
  const StoreReservation asRead(readLength);
  line = TrimLeft(std::move(rightTrimmed));
}

bool AtEnd(int number, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kBadFileMode);
  return PeekByte(channel) < 0;
}

}  // namespace feldkorb
