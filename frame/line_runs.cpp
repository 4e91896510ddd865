// The run finder: the short lines ahead in the bytes read that hold no mark,
// found with their ends in one pass over the bytes (LineEvents), so that the
// scan passes over them (PassLinesWithout) or is given them at once to join
// (LinesWithout, TakeLines) instead of reading each one on its own.
#include <cstddef>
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
    for (unsigned events = channel_state::LineEvents(p, mark[0], mark[1]); going && events != 0;
         events &= events - 1) {
      const char* at = p + __builtin_ctz(events);
      if (at < line) continue;  // the LF of the CR LF that ended the last line
      if (*at != '\r') {
        // NUL, LF or 1Ah (no line to pass over), the mark, or bytes too few
        // to tell, end the run; a pair that begins no mark does not.
        going = !channel_state::kSpecial[static_cast<unsigned char>(*at)] &&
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
  channel_state::TakeLinesTo(channel, ahead.last, ahead.count - 1, ahead.beforeLastLength);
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
  channel_state::TakeLinesTo(channel, begin + lines.size(), count, lastLength);
}

}  // namespace feldkorb
