// Closing: a channel closed by the run, and every channel still open closed
// at every end of the run (a failure and a break included), so that what was
// written reaches its file; with the line in hand noted first, for the hint
// of a line too long for the store.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "frame/blocks.h"
#include "frame/channel_state.h"
#include "frame/channels.h"
#include "frame/lines.h"

namespace feldkorb {

using channel_state::Channel;
using channel_state::channels;

namespace {

void CloseAllAtEnd() { CloseAll(); }

}  // namespace

void StartChannels() {
  channel_state::StartBlocks();
  BeforeWaitingOutside(channel_state::WriteHeldBlocks);
  AtEndOfRun(channel_state::NoteLineInHandAtEnd);
  AtEndOfRun(CloseAllAtEnd);
}

void CloseChannel(int number, Site site) {
  Enter(site);
  if (number < 1 || number > 255 || !channels[number].open) return;
  Channel& channel = channels[number];
  if (channel.mode == Mode::kOutput) channel_state::FinishOutput(channel);
  const int fd = channel.fd;
  const std::string name = channel.shownName;
  channel.fd = -1;
  channel_state::Release(channel);
  if (close(fd) != 0 && errno != EINTR) channel_state::FailTransfer(name, errno);
}

void CloseAll(Site site) {
  Enter(site);
  for (int number = 1; number <= 255; ++number) {
    if (channels[number].open) CloseChannel(number, site);
  }
}

}  // namespace feldkorb
