#include "command/copy.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <vector>

#include "frame/names.h"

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

// Everything from `in` to `out`, from where each stands.
bool CopyBytes(int in, int out) {
  // The kernel copies between two files without a round trip through here;
  // where it cannot (other file kinds, other file systems), blocks are read
  // and written. Its end is confirmed by a read: files whose size the system
  // does not know (such as those under /proc) give it nothing at once.
  while (true) {
    const ssize_t moved = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) break;
  }
  std::vector<char> block(64 * 1024);
  while (true) {
    const ssize_t got = read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    if (!WriteAll(out, block.data(), got)) return false;
  }
}

// The file that `name` stands for when it is opened: symbolic links are
// followed to their end, so that the copy replaces that file, not the link.
// Nothing for a loop of links.
std::optional<std::string> FollowLinks(std::string name) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return name;
    char link[PATH_MAX];
    const ssize_t length = readlink(name.c_str(), link, sizeof link);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof link)) return std::nullopt;
    const std::string_view to(link, static_cast<std::size_t>(length));
    const std::size_t slash = name.rfind('/');
    name = to[0] == '/' || slash == std::string::npos ? std::string(to)
                                                      : name.substr(0, slash + 1) + std::string(to);
  }
  return std::nullopt;
}

// The new copy under way, for the handler of the signals that end the
// interpreter: its name and whether it is there.
char scratchName[PATH_MAX];
volatile sig_atomic_t scratchThere = 0;

// The requests to end the run (SIGINT, SIGTERM, SIGHUP), the printer-copy
// key (SIGQUIT), whose default would end the copy too, and the other signals
// whose default is to end the process.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                  SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2};
constexpr int kEndingCount = static_cast<int>(std::size(kEndingSignals));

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
class Scratch {
 public:
  Scratch() {
    sigemptyset(&ending_);
    for (const int signo : kEndingSignals) sigaddset(&ending_, signo);
    struct sigaction action = {};
    action.sa_handler = OnEndingSignal;
    action.sa_mask = ending_;
    for (int i = 0; i < kEndingCount; ++i) {
      sigaction(kEndingSignals[i], nullptr, &saved_[i]);
      // A signal that the interpreter was started to ignore stays ignored.
      if (saved_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
  ~Scratch() {
    if (fd_ >= 0) close(fd_);
    Hold();
    if (scratchThere) unlink(scratchName);
    scratchThere = 0;
    Release();
    for (int i = 0; i < kEndingCount; ++i) sigaction(kEndingSignals[i], &saved_[i], nullptr);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Creates the file, exclusively under a name of its own, in the directory
  // of `target`, with permission bits `mode`; -1 when it cannot be made.
  int Create(const std::string& target, mode_t mode) {
    const std::size_t slash = target.rfind('/');
    const std::string pattern =
        (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + ".feldkorb-XXXXXX";
    if (pattern.size() >= sizeof scratchName) return -1;
    pattern.copy(scratchName, pattern.size());
    scratchName[pattern.size()] = '\0';
    Hold();
    fd_ = mkostemp(scratchName, O_CLOEXEC);
    scratchThere = fd_ >= 0;
    Release();
    if (fd_ >= 0 && fchmod(fd_, mode) != 0) return -1;
    return fd_;
  }

  // Closes the file and puts it in the place of `target`.
  bool PutInPlace(const std::string& target) {
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed) return false;
    Hold();
    const bool renamed = rename(scratchName, target.c_str()) == 0;
    if (renamed) scratchThere = 0;
    Release();
    return renamed;
  }

 private:
  // The file and `scratchThere` change together, never apart by a signal.
  void Hold() { sigprocmask(SIG_BLOCK, &ending_, &mask_); }
  void Release() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }

  int fd_ = -1;
  sigset_t ending_, mask_;
  struct sigaction saved_[kEndingCount];
};

// The process's file creation mask, left as it is.
mode_t CreationMask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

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

bool CarryOut(const CopyCommand& command, std::string& message) {
  const std::string source = ResolveName(command.source);
  const OpenFile in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat sourceStatus;
  if (in.fd < 0 || fstat(in.fd, &sourceStatus) != 0 || S_ISDIR(sourceStatus.st_mode)) {
    message = "Datei nicht gefunden - " + command.source;
    return false;
  }
  const std::string cannotMake = "Zieldatei kann nicht angelegt werden - " + command.target;
  const std::string failed = "Fehler beim Kopieren - " + command.source;
  const auto target = FollowLinks(ResolveName(command.target));
  struct stat targetStatus;
  const bool exists = target && stat(target->c_str(), &targetStatus) == 0;
  if (!target || (!exists && errno != ENOENT)) {
    message = cannotMake;
    return false;
  }
  // A file copied onto itself stays as it is; nothing is made for it.
  if (exists && sourceStatus.st_dev == targetStatus.st_dev &&
      sourceStatus.st_ino == targetStatus.st_ino) {
    return true;
  }
  if (exists && !S_ISREG(targetStatus.st_mode)) {
    // A device or a pipe takes the bytes itself; it is never replaced.
    OpenFile out(open(target->c_str(), O_WRONLY | O_CLOEXEC));
    if (out.fd < 0) {
      message = cannotMake;
      return false;
    }
    const bool done = CopyBytes(in.fd, out.fd) && out.Close();
    if (!done) message = failed;
    return done;
  }
  if (exists && (targetStatus.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    // Read-only, as the program treats an output file without a write bit.
    message = "Zugriff verweigert - " + command.target;
    return false;
  }
  Scratch scratch;
  const int out =
      scratch.Create(*target, exists ? targetStatus.st_mode & 0777 : 0666 & ~CreationMask());
  if (out < 0) {
    message = cannotMake;
    return false;
  }
  const bool done = CopyBytes(in.fd, out) && scratch.PutInPlace(*target);
  if (!done) message = failed;
  return done;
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
  const bool done = CarryOut(*command, message);
  if (!command->toNull) {
    std::printf("%s\n", done ? "        1 Datei(en) kopiert." : message.c_str());
  }
  return done ? 0 : 1;
}

}  // namespace feldkorb
