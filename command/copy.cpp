#include "command/copy.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "frame/modes.h"
#include "frame/names.h"
#include "frame/signals.h"

namespace feldkorb {
namespace {

struct Token {
  std::string text;
  bool quoted = false;
};

std::optional<std::vector<Token>> Split(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) return tokens;
    Token token;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      token.text = line.substr(i + 1, close - i - 1);
      token.quoted = true;
      i = close + 1;
      if (i < line.size() && line[i] != ' ') return std::nullopt;
    } else {
      const std::size_t end = std::min(line.find(' ', i), line.size());
      token.text = line.substr(i, end - i);
      i = end;
    }
    tokens.push_back(token);
  }
}

bool Is(const Token& token, const char* word) {
  return !token.quoted && strcasecmp(token.text.c_str(), word) == 0;
}

bool WriteAll(int fd, const char* bytes, ssize_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, static_cast<std::size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

// A file descriptor closed when it goes.
struct OpenFile {
  explicit OpenFile(int opened) : fd(opened) {}
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  // Closes it now; false when the system reports a failure.
  bool Close() {
    const int closing = fd;
    fd = -1;
    return close(closing) == 0;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd;
};

// How far the kernel copies in one call: a run that carries out the copy
// itself looks for a request to end it between the pieces.
constexpr std::size_t kPiece = 16 << 20;

// The pace of a copy: where a run carries it out, the run is asked between
// the pieces whether it may go on; once it says no, the copy stops.
class Pace {
 public:
  explicit Pace(const CopyWatch* watch) : watch_(watch) {}
  bool Go() {
    if (!stopped_ && watch_ && watch_->goOn && !watch_->goOn()) stopped_ = true;
    return !stopped_;
  }
  bool stopped() const { return stopped_; }
  // How long a wait for the source may last before the run is asked again.
  int WaitMs() const { return watch_ ? kWatchSliceMs : -1; }

 private:
  const CopyWatch* watch_;
  bool stopped_ = false;
};

// The blocks read and written where the kernel does not copy. Static, so
// that the read that confirms the end of a copy costs no allocation (which
// grows and shrinks the heap for a small page); one copy at a time uses it,
// as one uses the scratch file.
char copyBlock[64 * 1024];

// Everything from `in` to `out`, from where each stands; `size` is what a
// regular source holds from there as the system tells it. A source that is
// no regular file (a FIFO, a device) is opened without waiting and waited
// for here, so that a run is asked while nothing comes.
bool CopyBytes(int in, int out, bool regular, off_t size, Pace& pace) {
  // The kernel copies between two files without a round trip through here,
  // as far as the size goes; where it cannot (other file kinds, other file
  // systems), blocks are read and written. The end is confirmed by a read:
  // files whose size the system does not know (such as those under /proc)
  // give the kernel's copy nothing, and bytes added since come that way.
  off_t moved = 0;
  while (regular && moved < size && pace.Go()) {
    const ssize_t piece = copy_file_range(in, nullptr, out, nullptr, kPiece, 0);
    if (piece < 0 && errno == EINTR) continue;
    if (piece <= 0) break;
    moved += piece;
  }
  while (pace.Go()) {
    if (!regular) {
      // A FIFO that no writer has opened yet shows nothing, not its end.
      pollfd source = {in, POLLIN, 0};
      const int ready = poll(&source, 1, pace.WaitMs());
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    }
    const ssize_t got = read(in, copyBlock, sizeof copyBlock);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return got == 0;
    if (!WriteAll(out, copyBlock, got)) return false;
  }
  return false;
}

// The bytes from `from` up to `to` of `in` into the same place of `out`.
bool CopyStretch(int in, int out, off_t from, off_t to, Pace& pace) {
  off_t inAt = from, outAt = from;
  while (inAt < to && pace.Go()) {
    const ssize_t moved = copy_file_range(in, &inAt, out, &outAt,
                                          std::min(static_cast<std::size_t>(to - inAt), kPiece), 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) break;
  }
  while (inAt < to) {
    if (!pace.Go()) return false;
    const ssize_t got = pread(in, copyBlock, std::min<off_t>(to - inAt, sizeof copyBlock), inAt);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;  // the file got shorter: the rest is read below
    for (ssize_t done = 0; done < got;) {
      const ssize_t written =
          pwrite(out, copyBlock + done, static_cast<std::size_t>(got - done), inAt + done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
    inAt += got;
  }
  return true;
}

// A regular file with holes (fewer blocks than its size needs) keeps them,
// as cp keeps them: only the stretches of data are copied, and the new file
// is given the size. Anything else, and a file system that does not tell
// where its holes are, is copied byte by byte.
bool CopyFile(int in, int out, const struct stat& source, Pace& pace) {
  const bool regular = S_ISREG(source.st_mode);
  if (!regular || source.st_size == 0 || source.st_blocks * 512 >= source.st_size) {
    return CopyBytes(in, out, regular, source.st_size, pace);
  }
  const off_t size = source.st_size;
  off_t at = 0;
  while (at < size) {
    const off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // a hole to the end
    if (data < 0) {
      if (at > 0) return false;
      return lseek(in, 0, SEEK_SET) == 0 && CopyBytes(in, out, true, size, pace);
    }
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (!CopyStretch(in, out, data, hole, pace)) return false;
    at = hole;
  }
  // Bytes added to the source since it was looked at are copied as they come.
  return ftruncate(out, size) == 0 && lseek(in, size, SEEK_SET) == size &&
         lseek(out, size, SEEK_SET) == size && CopyBytes(in, out, true, 0, pace);
}

// Six letters or digits, chosen at random, into `suffix`.
bool RandomSuffix(char* suffix) {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  for (std::size_t i = 0; i < sizeof bytes; ++i) suffix[i] = kLetters[bytes[i] % kLetters.size()];
  return true;
}

// The new copy under way, for the handler of the signals that end the
// interpreter: its name and whether it is there.
char scratchName[PATH_MAX];
volatile sig_atomic_t scratchThere = 0;

// Every signal whose default would end the interpreter: the requests to end
// the run, the printer-copy key and the others.
constexpr int kEndingCount = static_cast<int>(kEndingSignals.size());

void OnEndingSignal(int signo) {
  if (scratchThere) unlink(scratchName);
  scratchThere = 0;
  // The interpreter then ends as the signal would have ended it.
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigaction(signo, &standard, nullptr);
  raise(signo);
}

// The new copy, written into a file of its own beside the target and put in
// its place whole by a rename, or removed: the old copy stays as it was
// until then, also when the copy fails or a signal ends it.
//
// In the interpreter every signal that would end it is taken. In a run that
// carries out the copy itself, only those left at their default: the run's
// own handlers (breaks, pause, printer copy) stay in place, and the run acts
// on their requests as the copy goes on.
class Scratch {
 public:
  explicit Scratch(bool inRun) : inRun_(inRun) {
    sigemptyset(&ending_);
    for (const int signo : kEndingSignals) sigaddset(&ending_, signo);
    struct sigaction action = {};
    action.sa_handler = OnEndingSignal;
    action.sa_mask = ending_;
    for (int i = 0; i < kEndingCount; ++i) {
      if (inRun_) {
        // Looked at first: for a moment in between, a request to end the run
        // would end the process at once.
        sigaction(kEndingSignals[i], nullptr, &saved_[i]);
        if (saved_[i].sa_handler == SIG_DFL) sigaction(kEndingSignals[i], &action, nullptr);
        continue;
      }
      sigaction(kEndingSignals[i], &action, &saved_[i]);
      // A signal that the interpreter was started to ignore stays ignored.
      if (saved_[i].sa_handler == SIG_IGN) sigaction(kEndingSignals[i], &saved_[i], nullptr);
    }
  }
  ~Scratch() {
    if (fd_ >= 0) close(fd_);
    if (scratchThere) {
      Hold();
      if (scratchThere) unlink(scratchName);
      scratchThere = 0;
      Release();
    }
    // With no copy under way the handler does what the default does: only a
    // handler of the caller's own is put back (the interpreter has none). A
    // run gets its defaults back.
    for (int i = 0; i < kEndingCount; ++i) {
      const bool taken = saved_[i].sa_handler == SIG_DFL;
      const bool own = !taken && saved_[i].sa_handler != SIG_IGN;
      if (inRun_ ? taken : own) sigaction(kEndingSignals[i], &saved_[i], nullptr);
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Creates the file, exclusively under a name of its own, in the directory
  // of `target`, with permission bits `mode`; -1 when it cannot be made. A
  // run reads it afterwards.
  int Create(const std::string& target, mode_t mode) {
    const std::size_t slash = target.rfind('/');
    const std::string pattern =
        (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + ".feldkorb-XXXXXX";
    if (pattern.size() >= sizeof scratchName) return -1;
    pattern.copy(scratchName, pattern.size());
    scratchName[pattern.size()] = '\0';
    // The bits are given to the create itself, not set after it: a default
    // ACL of the directory then follows them, and the file is never more
    // open than they say, not even for a moment.
    char* const suffix = scratchName + pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (!RandomSuffix(suffix)) return -1;
      Hold();
      fd_ = open(scratchName,
                 (inRun_ ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      scratchThere = fd_ >= 0;
      Release();
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    return fd_;
  }

  // Closes the file and puts it in the place of `target`, `replacing` what
  // stood there when the copy began.
  // With `holdWhenPlaced`, the signals that end the interpreter stay held
  // once it is there, for the caller to exit. `kept`, where given, gets a
  // descriptor of the file placed, open as it was made.
  bool PutInPlace(const std::string& target, bool replacing, bool holdWhenPlaced,
                  int* kept = nullptr) {
    // The close reports what the file system could not write (a quota met
    // only then); the file stays open through the descriptor kept.
    const int keeping = kept ? fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed || (kept && keeping < 0)) {
      if (keeping >= 0) close(keeping);
      return false;
    }
    Hold();
    const bool renamed = Place(target, replacing);
    if (renamed) scratchThere = 0;
    if (!renamed || !holdWhenPlaced) Release();
    if (kept && renamed) *kept = keeping;
    if (keeping >= 0 && !renamed) close(keeping);
    return renamed;
  }

 private:
  // Puts the file under the name of `target` in one step, the signals held.
  //
  // A rename over an existing file makes ext4 write the new file's data out
  // at once (auto_da_alloc), which costs more than the copy of a small page.
  // Where an entry stands, the two entries are exchanged instead and the old
  // one, now under the scratch name, is removed. The exchange is one step as
  // the rename is: at every moment one of the two copies stands whole under
  // the name, never none and never a part of one; what stood there (a link,
  // a FIFO, a device) is moved as an entry and removed, never followed. No
  // signal runs between the two steps (they are held); a run killed there
  // (SIGKILL) leaves the old copy under the scratch name beside the new one
  // in place. As with the outputs, a crash of the system may leave the new
  // copy short of its bytes; a file system without the exchange renames.
  static bool Place(const std::string& target, bool replacing) {
    if (replacing &&
        renameat2(AT_FDCWD, scratchName, AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      unlink(scratchName);
      return true;
    }
    return rename(scratchName, target.c_str()) == 0;
  }

  // The file and `scratchThere` change together, never apart by a signal.
  void Hold() { sigprocmask(SIG_BLOCK, &ending_, &mask_); }
  void Release() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }

  const bool inRun_;
  int fd_ = -1;
  sigset_t ending_, mask_;
  struct sigaction saved_[kEndingCount];
};

}  // namespace

std::optional<CopyCommand> ParseCopy(std::string_view line) {
  const auto tokens = Split(line);
  if (!tokens || tokens->empty() || !Is((*tokens)[0], "copy")) return std::nullopt;
  CopyCommand command;
  int names = 0;
  for (std::size_t i = 1; i < tokens->size(); ++i) {
    const Token& token = (*tokens)[i];
    if (Is(token, "/y")) continue;
    if (Is(token, ">nul")) {
      command.toNull = true;
      continue;
    }
    if (token.text.empty() || (!token.quoted && (token.text[0] == '/' || token.text[0] == '>'))) {
      return std::nullopt;
    }
    if (names == 2) return std::nullopt;
    (names++ == 0 ? command.source : command.target) = token.text;
  }
  if (names != 2) return std::nullopt;
  return command;
}

namespace {

// Whether the directory of `path` has the sticky bit and another owner.
bool StickyForOthers(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  struct stat status;
  return stat(directory.c_str(), &status) == 0 && (status.st_mode & S_ISVTX) != 0 &&
         status.st_uid != geteuid();
}

// The copy itself, for the interpreter (`watch` null) and for a run that
// carries it out (`forRun` then gets the target and the file placed).
bool Copy(const CopyCommand& command, std::string& message, AfterCopy after, const CopyWatch* watch,
          RunCopy* forRun) {
  // Where the source's name must be looked for among the entries, the same
  // read serves the target's; the mask and the user are read once for the
  // new copy and, in a run, the outputs made anew before it is put in place.
  const DirectorySnapshot snapshot;
  const FileModesOfAStep modes;
  // The source is opened by the system's own walk of its path, so links in
  // it are followed as far as the kernel allows. The open does not wait for
  // a FIFO's writer: the copy waits for its bytes. A name that opens as
  // typed is there as typed, component by component, which is the entry
  // its resolution would take (a run gives the entry that it resolved); only
  // one that is not is looked for among the entries.
  constexpr int kSourceFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  OpenFile in(open(command.source.c_str(), kSourceFlags));
  if (in.fd < 0 && errno == ENOENT) {
    const std::string source = ResolveName(command.source);
    if (source != command.source) in.fd = open(source.c_str(), kSourceFlags);
  }
  struct stat sourceStatus;
  if (in.fd < 0 || fstat(in.fd, &sourceStatus) != 0 || S_ISDIR(sourceStatus.st_mode)) {
    message = "Datei nicht gefunden - " + command.source;
    return false;
  }
  const std::string cannotMake = "Zieldatei kann nicht angelegt werden - " + command.target;
  const std::string failed = "Fehler beim Kopieren - " + command.source;
  // The target is the directory entry itself: whatever stands there (a
  // link, a pipe, a device) is replaced, never opened or followed. It is the
  // program's working file, whose own spelling is the upper-cased one: the
  // program reads it by that name.
  // What stands there is what the resolution of the name saw.
  const ResolvedName resolved = ResolveEntry(UpperName(command.target));
  const std::string& target = resolved.path;
  EntryLook look = resolved.entry;
  if (!look.looked && lstat(target.c_str(), &look.status) != 0) look.error = errno;
  const struct stat& targetStatus = look.status;
  const bool exists = look.error == 0;
  if (!exists && look.error != ENOENT) {
    message = cannotMake;
    return false;
  }
  // A file copied onto itself stays as it is; nothing is made for it. The
  // source opened is that entry's file, which a run then reads.
  if (exists && sourceStatus.st_dev == targetStatus.st_dev &&
      sourceStatus.st_ino == targetStatus.st_ino) {
    if (forRun) {
      forRun->target = target;
      forRun->fd = in.fd;
      in.fd = -1;
    }
    return true;
  }
  if (exists && S_ISDIR(targetStatus.st_mode)) {
    message = cannotMake;
    return false;
  }
  const bool regular = exists && S_ISREG(targetStatus.st_mode);
  if (regular && (targetStatus.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    // Read-only, as the program treats an output file without a write bit.
    message = "Zugriff verweigert - " + command.target;
    return false;
  }
  // In a directory with the sticky bit only the owner of an entry or of the
  // directory may replace it: the rename would be refused once the copy is
  // made (in a run, after the outputs were made anew), so the copy fails
  // here, before anything is touched.
  if (exists && targetStatus.st_uid != geteuid() && geteuid() != 0 && StickyForOthers(target)) {
    message = failed;
    return false;
  }
  // The page's bits less the umask, as cp gives a new file, so that a private
  // page stays private, narrowed by a replaced copy of the user's own; the
  // user may always write it, so that the next copy can replace it.
  Scratch scratch(forRun != nullptr);
  const int out = scratch.Create(
      target, NewFileMode(sourceStatus.st_mode, exists ? &targetStatus : nullptr) | S_IWUSR);
  if (out < 0) {
    message = cannotMake;
    return false;
  }
  Pace pace(watch);
  if (!CopyFile(in.fd, out, sourceStatus, pace)) {
    if (forRun && pace.stopped()) forRun->outcome = RunCopy::Outcome::kStopped;
    message = failed;
    return false;
  }
  if (watch && watch->beforePlace) watch->beforePlace();
  int kept = -1;
  if (!scratch.PutInPlace(target, exists, after == AfterCopy::kHoldEndingSignals,
                          forRun ? &kept : nullptr)) {
    message = failed;
    return false;
  }
  if (forRun) {
    forRun->target = target;
    forRun->fd = kept;
    lseek(kept, 0, SEEK_SET);  // read from the start, as an open would
  }
  return true;
}

}  // namespace

bool CarryOut(const CopyCommand& command, std::string& message, AfterCopy after) {
  return Copy(command, message, after, nullptr, nullptr);
}

RunCopy CarryOutForRun(const CopyCommand& command, const CopyWatch& watch) {
  RunCopy copy;
  if (Copy(command, copy.message, AfterCopy::kRelease, &watch, &copy)) {
    copy.outcome = RunCopy::Outcome::kDone;
  }
  return copy;
}

void RemoveUnfinishedCopy() {
  if (scratchThere) unlink(scratchName);
  scratchThere = 0;
}

int InterpreterMain(int argc, const char* const* argv) {
  if (argc != 3 || strcasecmp(argv[1], "/c") != 0) {
    std::fprintf(stderr, "command: only /C \"copy SOURCE TARGET /y >nul\" is known\n");
    return 2;
  }
  const auto command = ParseCopy(argv[2]);
  if (!command) {
    std::fprintf(stderr, "command: unknown command: %s\n", argv[2]);
    return 2;
  }
  std::string message;
  // A copy in place is reported as made: a request to end that comes after
  // the rename waits for the exit, which discards it.
  const bool done = CarryOut(*command, message, AfterCopy::kHoldEndingSignals);
  if (!command->toNull) {
    std::printf("%s\n", done ? "        1 Datei(en) kopiert." : message.c_str());
  }
  return done ? 0 : 1;
}

}  // namespace feldkorb
