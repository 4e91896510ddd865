// The run finder: the short lines ahead in the bytes read that hold no mark,
// found with their ends by the index of the read (frame/read_index), so that the
// scan passes over them (PassLinesWithout) or is given them at once to join
// (LinesWithout, TakeLines) instead of reading each one on its own. Lines end
// here by the reader's rule (frame/lines.h); the lines are handed out whole,
// so no caller splits bytes into lines again.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "frame/channel_state.h"
#include "frame/channels.h"
#include "frame/lines.h"
#include "frame/read_index.h"
#include "frame/text.h"

namespace feldkorb {

using channel_state::Channel;
using channel_state::OpenNumber;

namespace {

// The index of the channel's bytes read for `mark`, made once for a read.
const channel_state::ReadIndex& IndexOf(Channel& channel, std::string_view mark) {
  channel_state::ReadIndex& index = channel.index;
  if (index.fill != channel.fills || index.mark != mark) {
    channel_state::IndexRead(index, channel.input.data(), static_cast<std::size_t>(channel.length),
                             mark, channel.fills);
  }
  return index;
}

// The whole short lines without a mark from the channel's position on, each
// given to `line` in order, found by the index of the read, until `line`
// says no more: a line ends at its CR where the byte after it is read
// already; any other line end or break (NUL, LF, 1Ah), a mark, or a line
// longer than kShortLineLength ends the run.
template <typename Line>
void FindLinesAhead(Channel& channel, std::string_view mark, Line&& line) {
  if (channel.endFlag || channel.position >= channel.length) return;
  const channel_state::ReadIndex& index = IndexOf(channel, mark);
  const char* const data = channel.input.data();
  const auto length = static_cast<std::size_t>(channel.length);
  auto begin = static_cast<std::size_t>(channel.position);  // the line looked at
  for (std::size_t w = begin / 64; w < index.ends.size(); ++w) {
    for (std::uint64_t events = index.ends[w] | index.marks[w]; events != 0; events &= events - 1) {
      const std::size_t at = 64 * w + static_cast<std::size_t>(__builtin_ctzll(events));
      if (at < begin) continue;  // before the position, or the LF of a CR LF
      if (at - begin > kShortLineLength || channel_state::HasBit(index.marks, at) ||
          data[at] != '\r' || at + 1 >= length) {
        return;
      }
      const char* next = channel_state::PastLineEnd(data + at);
      if (!line(WholeLine{std::string_view(data + begin, at - begin), next})) return;
      begin = static_cast<std::size_t>(next - data);
    }
    // A line that has run on this long holds no end in time; `begin` may lie
    // past the word already, after a CR LF across its end.
    if (begin < 64 * (w + 1) && 64 * (w + 1) - begin > kShortLineLength) return;
  }
}

// Takes the whole lines up to `last`, as ReadTrimmedLine would take each.
void TakeWholeLines(Channel& channel, const WholeLine& last, unsigned long count) {
  channel_state::TakeLinesTo(channel, last.next, count, last.bytes.size());
}

}  // namespace

void PassLinesWithout(int number, std::string_view mark, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  // The last line of the run is left to be read: only the one before it is
  // kept while the lines are found.
  WholeLine beforeLast{}, last{};
  unsigned long count = 0;
  FindLinesAhead(channel, mark, [&](const WholeLine& line) {
    beforeLast = last;
    last = line;
    ++count;
    return true;
  });
  if (count < 2) return;
  TakeWholeLines(channel, beforeLast, count - 1);
}

std::span<const WholeLine> LinesWithout(int number, std::string_view mark, std::size_t within,
                                        Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  std::vector<WholeLine>& lines = channel.linesAhead;
  lines.clear();
  const char* const from = channel.input.data() + channel.position;
  FindLinesAhead(channel, mark, [&](const WholeLine& line) {
    lines.push_back(line);
    return static_cast<std::size_t>(line.next - from) < within;
  });
  channel.linesAheadFrom = channel.position;
  return lines;
}

void TakeLines(int number, std::size_t count, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  // Only lines just found, from where the channel still stands.
  if (channel.linesAheadFrom != channel.position || count > channel.linesAhead.size()) {
    FatalError(kIllegalCall);
  }
  channel.linesAheadFrom = -1;
  if (count == 0) return;
  TakeWholeLines(channel, channel.linesAhead[count - 1], count);
}

bool MarksInLine(const LineInRead& where, std::string_view line, std::string_view mark,
                 std::vector<std::size_t>& places) {
  if (where.number < 1 || where.number > 255) return false;
  Channel& channel = channel_state::channels[where.number];
  if (!channel.open || channel.mode != Mode::kInput || channel.fills != where.fill) return false;
  // Only a line that lies in the bytes read; one gathered elsewhere is not.
  const char* const data = channel.input.data();
  const std::less<const char*> before;
  if (before(line.data(), data) || before(data + channel.length, line.data() + line.size())) {
    return false;
  }
  if (line.size() < mark.size()) return true;
  const channel_state::ReadIndex& index = IndexOf(channel, mark);
  const auto from = static_cast<std::size_t>(line.data() - data);
  const std::size_t last = from + line.size() - mark.size();  // the last start in the line
  for (std::size_t w = from / 64; w <= last / 64; ++w) {
    for (std::uint64_t bits = index.marks[w]; bits != 0; bits &= bits - 1) {
      const std::size_t at = 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (at > last) return true;
      if (at >= from) places.push_back(at - from);
    }
  }
  return true;
}

}  // namespace feldkorb
