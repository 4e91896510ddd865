// The output blocks: WriteToChannel fills the channel's block, PassBlock
// hands a full one (or the last one, at closing) to the file.
#include "frame/blocks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frame/channels.h"

namespace feldkorb {

using channel_state::Channel;

void channel_state::PassBlock(Channel& channel) {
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

void WriteToChannel(int number, std::initializer_list<std::string_view> items, bool endLine) {
  Channel& channel = channel_state::OpenNumber(number);
  if (channel.mode != Mode::kOutput) FatalError(kBadFileMode);
  auto put = [&channel](std::string_view bytes) {
    while (!bytes.empty()) {
      if (channel.length == kBlockSize) channel_state::PassBlock(channel);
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

}  // namespace feldkorb
