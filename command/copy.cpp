#include "command/copy.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat sourceStatus;
  if (in < 0 || fstat(in, &sourceStatus) != 0 || S_ISDIR(sourceStatus.st_mode)) {
    if (in >= 0) close(in);
    message = "Datei nicht gefunden - " + command.source;
    return false;
  }
  const std::string target = ResolveName(command.target);
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat targetStatus;
  if (out < 0 || fstat(out, &targetStatus) != 0) {
    if (out >= 0) close(out);
    close(in);
    message = "Zieldatei kann nicht angelegt werden - " + command.target;
    return false;
  }
  // A file copied onto itself stays as it is.
  if (sourceStatus.st_dev == targetStatus.st_dev && sourceStatus.st_ino == targetStatus.st_ino) {
    close(in);
    close(out);
    return true;
  }
  // The new bytes are written over the old ones and the file is cut to their
  // length afterwards: emptying it first would make the file system flush
  // the whole copy to the disk when it is closed.
  off_t total = 0;
  bool done = true;
  // The kernel copies between two files without a round trip through here;
  // where it cannot (other file kinds, other file systems), blocks are read
  // and written.
  bool copied = false;
  while (!copied) {
    const ssize_t moved = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      copied = moved == 0;
      break;
    }
    total += moved;
  }
  std::vector<char> block(64 * 1024);
  while (!copied) {
    const ssize_t got = read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      done = got == 0;
      break;
    }
    done = WriteAll(out, block.data(), got);
    if (!done) break;
    total += got;
  }
  if (done && S_ISREG(targetStatus.st_mode)) done = ftruncate(out, total) == 0;
  close(in);
  if (close(out) != 0) done = false;
  if (!done) message = "Fehler beim Kopieren - " + command.source;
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
