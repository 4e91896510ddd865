// The output blocks: WriteToChannel fills the channel's block, PassBlock
// hands a full one on, FinishOutput the last one at closing.
//
// A system call per 512 bytes costs more than the scan of the bytes written.
// Blocks are gathered only where the outcome of each one is known when it is
// passed: the room for the piece is reserved first (fallocate without
// changing the file's size, so a reader in a pause sees only what was
// written), and the piece lies within the file-size limit, read once at the
// start (SIGXFSZ is ignored, so a write past it fails with EFBIG). A
// reservation that fails, or a medium nearly full, stops the gathering of
// every channel for the rest of the run and gives back what each had
// reserved: from then on the medium holds what it would hold had each block
// gone out on its own, and the block that meets the full medium is the same.
#include "frame/blocks.h"

#include <fcntl.h>
#include <sys/quota.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "frame/channels.h"

namespace feldkorb {

using channel_state::Channel;

namespace {

// The most that is held back and written at once.
constexpr long long kGatherSize = 64 * 1024;
// Room is reserved only where the medium keeps this much free beside it, so
// that what the reservations hold never leaves another write short.
constexpr unsigned long long kNearlyFull = 8ull << 20;

bool gatheringAllowed = true;
bool gatheringStopped = false;  // for the rest of the run
long long fileSizeLimit = 0;    // bytes; below 0 for no limit

// The room reserved past what was written is given back: truncating to the
// file's own length frees the blocks allocated past its end. Where that
// fails they stay allocated, which changes no byte of the file, so it is
// not reported.
void GiveBackRoom(Channel& channel) {
  if (channel.reserved > channel.written) {
    [[maybe_unused]] const int given = ftruncate(channel.fd, channel.written);
  }
  channel.reserved = channel.written;
}

// Writes `size` bytes at the end of the file; a failure ends the run, the
// room reserved given back first.
void WriteOut(Channel& channel, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = write(channel.fd, bytes + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written == 0 ? ENOSPC : errno;
      GiveBackRoom(channel);
      channel_state::FailTransfer(channel, error);
    }
    done += static_cast<std::size_t>(written);
    channel.written += written;
  }
}

void WriteHeld(Channel& channel) {
  if (channel.heldLength == 0) return;
  const std::size_t length = channel.heldLength;
  channel.heldLength = 0;
  WriteOut(channel, channel.held.data(), length);
}

void StopGathering() {
  gatheringStopped = true;
  for (Channel& other : channel_state::channels) {
    if (!other.open || other.mode != Mode::kOutput) continue;
    WriteHeld(other);
    GiveBackRoom(other);
  }
}

// Whether a disk quota with a block limit applies to the file for the run's
// user or group. Room that one file reserves under a quota is taken from
// what every other file of the user may still write (the console's, where it
// is redirected), which no free-space margin of the medium covers: under a
// quota blocks go out one at a time. Where the system has no quotas for the
// file (no quota support, quotas off), none applies.
bool UnderQuota(int fd) {
#ifdef SYS_quotactl_fd
  const std::pair<int, unsigned> owners[] = {{USRQUOTA, static_cast<unsigned>(geteuid())},
                                             {GRPQUOTA, static_cast<unsigned>(getegid())}};
  for (const auto& [type, id] : owners) {
    dqblk quota{};
    if (syscall(SYS_quotactl_fd, fd, QCMD(Q_GETQUOTA, type), id, &quota) == 0 &&
        (quota.dqb_bhardlimit != 0 || quota.dqb_bsoftlimit != 0)) {
      return true;
    }
  }
#else
  static_cast<void>(fd);
#endif
  return false;
}

// Whether the channel's next full block can be held back: room for it is
// reserved, a next piece reserved where the last is used up (from the
// file's second piece on).
bool RoomToGather(Channel& channel) {
  if (!gatheringAllowed || gatheringStopped || channel.oneAtATime) return false;
  if (channel.written + static_cast<long long>(channel.heldLength) + kBlockSize <=
      channel.reserved) {
    return true;
  }
  // A small file is cheaper in single blocks than with a reservation and
  // its giving back: its first piece goes out a block at a time.
  if (channel.written < kGatherSize) return false;
  WriteHeld(channel);
  if (fileSizeLimit >= 0 && channel.written + kGatherSize > fileSizeLimit) {
    // Near the limit each block goes out on its own, so the one that passes
    // it fails as it would.
    GiveBackRoom(channel);
    channel.oneAtATime = true;
    return false;
  }
  struct statvfs medium;
  if (channel.reserved == 0 && UnderQuota(channel.fd)) {
    StopGathering();
    return false;
  }
  if (fstatvfs(channel.fd, &medium) != 0 ||
      static_cast<unsigned long long>(medium.f_bavail) * medium.f_frsize <
          kNearlyFull + kGatherSize) {
    StopGathering();
    return false;
  }
  const long long from = channel.written;
  // Whatever a failed reservation took is given back with the rest.
  channel.reserved = from + kGatherSize;
  if (fallocate(channel.fd, FALLOC_FL_KEEP_SIZE, from, kGatherSize) != 0) {
    StopGathering();
    return false;
  }
  if (channel.held.size() < static_cast<std::size_t>(kGatherSize)) channel.held.resize(kGatherSize);
  return true;
}

}  // namespace

void channel_state::PassBlock(Channel& channel) {
  if (channel.length == kBlockSize && RoomToGather(channel)) {
    std::memcpy(channel.held.data() + channel.heldLength, channel.block.data(), kBlockSize);
    channel.heldLength += kBlockSize;
    channel.length = 0;
    if (channel.heldLength == static_cast<std::size_t>(kGatherSize)) WriteHeld(channel);
    return;
  }
  WriteHeld(channel);
  WriteOut(channel, channel.block.data(), static_cast<std::size_t>(channel.length));
  channel.length = 0;
}

void channel_state::FinishOutput(Channel& channel) {
  PassBlock(channel);
  WriteHeld(channel);
  GiveBackRoom(channel);
}

void channel_state::WriteHeldBlocks() {
  for (Channel& channel : channels) {
    if (channel.open && channel.mode == Mode::kOutput) WriteHeld(channel);
  }
}

void channel_state::StartBlocks() {
  gatheringStopped = false;
  rlimit limit;
  fileSizeLimit = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<long long>(limit.rlim_cur)
                      : -1;
}

void channel_state::AllowGathering(bool allowed) { gatheringAllowed = allowed; }

bool channel_state::GatheringStopped() { return gatheringStopped; }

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
