// The channel table and its opening policy: the numbers 1 to 255, the
// open of an input (only a regular file of the user's own with one name) and
// of an output (made anew, never written through what stood under its name),
// the outputs made ahead of their channels, and the release of a channel
// whose transfer failed. Reading, writing and closing are in files of their
// own (frame/lines.cpp, frame/line_runs.cpp, frame/blocks.cpp,
// frame/closing.cpp), on the state that frame/channel_state.h shares.
#include "frame/channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "frame/channel_state.h"
#include "frame/hints.h"
#include "frame/modes.h"
#include "frame/names.h"

namespace feldkorb {

using channel_state::Channel;
using channel_state::channels;
using channel_state::kReadSize;

namespace {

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

Opened CheckedInput(int fd, const std::string& path);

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
  return CheckedInput(fd, path);
}

// The open file `fd` as the input `path`, or refused (and closed).
Opened CheckedInput(int fd, const std::string& path) {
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

// What stands under an output's name before the new file is made, as the
// resolution of the name saw it: nothing, or a link or writable regular
// file, which is removed (`old` then tells what it was); anything else is
// refused. fd < 0 with the error where the name cannot be made free.
Opened MakeRoomForOutput(const ResolvedName& output, std::optional<struct stat>& old) {
  old.reset();
  const std::string& path = output.path;
  EntryLook look = output.entry;
  if (!look.looked && lstat(path.c_str(), &look.status) != 0) look.error = errno;
  if (look.error != 0) {
    return look.error == ENOENT ? Opened{0} : Failed(path, Mode::kOutput, look.error);
  }
  const struct stat& status = look.status;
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
Opened OpenOutputAnew(const ResolvedName& output) {
  const std::string& path = output.path;
  std::optional<struct stat> old;
  if (const Opened made = MakeRoomForOutput(output, old); made.fd < 0) return made;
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
// by the program's name of each, with the path each was made under: the
// channel that opens the name takes the file, so it is made once, and its
// name resolved once.
struct MadeAhead {
  std::string name, path;
  int fd;
};
std::vector<MadeAhead> madeAhead;

// The file made ahead for `name`, still kept; nullptr where there is none.
const MadeAhead* FindMadeAhead(std::string_view name) {
  for (const MadeAhead& made : madeAhead) {
    if (made.name == name) return &made;
  }
  return nullptr;
}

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

// The input opened ahead of its channel (OpenedInputAhead), by the program's
// name of the file, and the path it was opened under.
struct InputAhead {
  std::string name, path;
  int fd = -1;
};
InputAhead inputAhead;

// The input opened ahead for `name`, no longer kept; fd < 0 where there is none.
InputAhead TakeInputAhead(std::string_view name) {
  if (inputAhead.fd < 0 || inputAhead.name != name) return {};
  InputAhead taken = std::move(inputAhead);
  inputAhead.fd = -1;
  return taken;
}

}  // namespace

void channel_state::Release(Channel& channel) {
  if (channel.fd >= 0) close(channel.fd);
  channel.fd = -1;
  channel.open = false;
  GiveChannelRoom(channel.room);
  channel.room = 0;
}

void channel_state::FailTransfer(const std::string& name, int error) {
  const Error number = SystemError(error, Operation::kTransfer);
  if (number == kPathFileAccess) NoteFileFault(name, FileFault::kSystem, error);
  FatalError(number);
}

void channel_state::FailTransfer(Channel& channel, int error) {
  const std::string name = channel.shownName;
  Release(channel);
  FailTransfer(name, error);
}

void OpenChannel(Mode mode, int number, const Text& fileName, Site site) {
  Enter(site);
  if (number < 1 || number > 255) FatalError(kBadFileName);
  Channel& channel = channels[number];
  if (channel.open) FatalError(kFileAlreadyOpen);
  // The program's own file names, written in lower case in its source, are
  // spelled as the system's names upper-cased: an entry spelled so wins over
  // its case twins, as the copy that makes the working file has it.
  // A file opened or made ahead of its channel keeps the path it got then.
  const InputAhead ahead = mode == Mode::kInput ? TakeInputAhead(fileName.View()) : InputAhead{};
  const MadeAhead* made = mode == Mode::kOutput ? FindMadeAhead(fileName.View()) : nullptr;
  ResolvedName resolved;
  if (ahead.fd >= 0) {
    resolved.path = ahead.path;
  } else if (made) {
    resolved.path = made->path;
  } else {
    resolved = ResolveEntry(UpperName(fileName.View()));
  }
  const std::string& path = resolved.path;
  const int room = TakeChannelRoom(kBlockSize, FullName(path).size());
  Opened opened = made ? TakeMadeAhead(fileName.View()) : Opened{};
  if (ahead.fd >= 0) {
    opened = CheckedInput(ahead.fd, path);
  } else if (!made) {
    opened = mode == Mode::kInput ? OpenInput(path) : OpenOutputAnew(resolved);
  }
  if (opened.fd < 0) {
    GiveChannelRoom(room);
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
  channel.linesAheadFrom = -1;
  channel.written = channel.reserved = 0;
  channel.heldLength = 0;
  channel.oneAtATime = false;
  // Input memory is kept for the next channel opened under the number.
  if (mode == Mode::kInput) channel.input.resize(kReadSize + channel_state::kIndexSlack);
}

void OpenedInputAhead(std::string_view fileName, const std::string& path, int fd) {
  if (inputAhead.fd >= 0) close(inputAhead.fd);
  // Read as the open of the name reads: the access time left alone where the
  // file is the user's own, and no wait in a read.
  fcntl(fd, F_SETFL, O_NOATIME | O_NONBLOCK);
  inputAhead = {std::string(fileName), path, fd};
}

void EmptyOutputFile(const Text& fileName, Site site) {
  // No break request is acted on here: the emptying belongs to the copy made
  // just before it.
  run_state::currentSite = site;
  const ResolvedName output = ResolveEntry(UpperName(fileName.View()));
  const Opened earlier = TakeMadeAhead(fileName.View());
  if (earlier.fd >= 0) close(earlier.fd);
  const Opened opened = OpenOutputAnew(output);
  if (opened.fd < 0) FatalError(opened.error);
  madeAhead.push_back({std::string(fileName.View()), output.path, opened.fd});
}

}  // namespace feldkorb
