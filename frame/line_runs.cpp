// The run finder: the short lines ahead in the bytes read that hold no mark,
// found with their ends in one pass over the bytes (LineEvents), so that the
// scan passes over them (PassLinesWithout) or is given them at once to join
// (LinesWithout, TakeLines) instead of reading each one on its own. Lines end
// here by the reader's rule (frame/lines.h); the lines are handed out whole,
// so no caller splits bytes into lines again.
#include <cstddef>
#include <span>
#include <string_view>

#include "frame/bytes.h"
#include "frame/channel_state.h"
#include "frame/channels.h"
#include "frame/lines.h"
#include "frame/text.h"

namespace feldkorb {

using channel_state::Channel;
using channel_state::OpenNumber;

namespace {

// The whole short lines without a mark from the channel's position on, each
// given to `line` in order. The lines whose bytes reach into the last 16
// bytes read are left to the reader, so the byte after each CR is at hand.
template <typename Line>
void FindLinesAhead(const Channel& channel, std::string_view mark, Line&& line) {
  if (channel.endFlag || mark.size() < 2) return;
  const char* const data = channel.input.data();
  const char* const end = data + channel.length;
  const char* begin = data + channel.position;  // the line looked at
  // The events of each 16 bytes are taken in order.
  bool going = true;
  for (const char* p = begin; going && end - p >= 17; p += 16) {
    for (unsigned events = channel_state::LineEvents(p, mark[0], mark[1]); going && events != 0;
         events &= events - 1) {
      const char* at = p + __builtin_ctz(events);
      if (at < begin) continue;  // the LF of the CR LF that ended the last line
      if (*at != '\r') {
        // NUL, LF or 1Ah (the reader's steps), the mark, or bytes too few to
        // tell, end the run; a pair that begins no mark does not.
        going = !channel_state::kSpecial[static_cast<unsigned char>(*at)] &&
                static_cast<std::size_t>(end - at) >= mark.size() &&
                FindFolded(std::string_view(at, mark.size()), mark) != 0;
      } else if (at - begin > kShortLineLength) {
        going = false;
      } else {
        const char* next = channel_state::PastLineEnd(at);
        line(WholeLine{std::string_view(begin, static_cast<std::size_t>(at - begin)), next});
        begin = next;
      }
    }
    if (p + 16 - begin > kShortLineLength) going = false;  // a long line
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
  });
  if (count < 2) return;
  TakeWholeLines(channel, beforeLast, count - 1);
}

std::span<const WholeLine> LinesWithout(int number, std::string_view mark, Site site) {
  Enter(site);
  Channel& channel = OpenNumber(number);
  if (channel.mode != Mode::kInput) FatalError(kInputPastEnd);
  std::vector<WholeLine>& lines = channel.linesAhead;
  lines.clear();
  FindLinesAhead(channel, mark, [&lines](const WholeLine& line) { lines.push_back(line); });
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

}  // namespace feldkorb
