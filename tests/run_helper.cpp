/*
 * Starts programs in child processes with their standard streams on pipes, gathers what they write
 * and reduces the wait status to one number. RunFeldkorb and RunFeldkorbAs both end in RunProgram,
 * which builds a Command before the fork, drains the pipes with ReadUntilClosed and only then
 * reaps the child. Around this stand the scratch directories the programs run in, the expected
 * texts that tests compare with, and the means to run as another user. That last path shares one
 * set of program copies, made at first use, and UnprivilegedAccount consults it before it looks
 * for an account.
 */
#include "tests/run_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace feldkorb::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "feldkorb-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X in place, so the pattern is the path only after
  // this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The owner's rights are put back first, because a test may have taken them from the directory
  // and remove_all could then not empty it. Both calls report through an error_code, so the
  // destructor does not throw over a failed removal.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream file(*this / name, std::ios::binary | std::ios::trunc);
  file << bytes;
  // A failed open leaves the stream in a failed state too, so this one check after the write also
  // covers a file that could not be created.
  if (!file) throw std::runtime_error("cannot write " + name);
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream file(*this / name, std::ios::binary);
  if (!file) return "<missing " + name + ">";
  std::ostringstream bytes;
  // For an empty file this insertion sets the failbit of `bytes`, yet str() still gives "", so
  // empty and missing stay apart.
  bytes << file.rdbuf();
  return bytes.str();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "<missing " + path + ">";
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, so a program
  // started next finds the bytes in the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator has no defined order; only the sorted names can be compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string SourceFile(const std::string& name) {
  return ReadFile(std::string(FELDKORB_SOURCE_DIR) + "/" + name);
}

bool ScratchDir::Exists(const std::string& name) const {
  // symlink_status does not follow a link, so a link whose target is gone still counts as
  // existing.
  return std::filesystem::exists(std::filesystem::symlink_status(*this / name));
}

std::vector<std::string> ScratchDir::List() const { return ListDirectory(path_); }

Command::Command(std::vector<std::string> arguments, std::vector<std::string> environment)
    : arguments_(std::move(arguments)), environment_(std::move(environment)) {
  // The pointers are taken after the move, from the strings that the object itself owns, and hold
  // as long as it lives and its vectors stay unchanged. A copied object would carry pointers into
  // the first one's strings. execve needs the closing null in both arrays.
  for (auto& argument : arguments_) argv_.push_back(argument.data());
  argv_.push_back(nullptr);
  for (auto& entry : environment_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

// Runs after a fork, so it leaves with _exit: exit would run the test process's exit handlers and
// flush its stdio buffers a second time. execve searches no PATH, and a relative program path
// would be resolved in `directory`, since chdir comes first.
void Command::Exec(const std::string& directory) {
  if (chdir(directory.c_str()) != 0) _exit(126);
  execve(argv_[0], argv_.data(), envp_.data());
  _exit(127);
}

int ExitStatus(int waitStatus) {
  // An exit with 3 gives 3; an end by SIGKILL, which is signal 9, gives 137.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Both pipes are polled together. Reading one to its end first would hang as soon as the program
// filled the other and blocked in its write.
bool ReadUntilClosed(int out, int err, RunResult& result, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // The largest duration stands for no limit and is never added to the current time, which would
  // overflow.
  const bool bounded = limit != std::chrono::milliseconds::max();
  const auto deadline = bounded ? Clock::now() + limit : Clock::time_point::max();
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    int wait = -1;
    if (bounded) {
      // The time left is worked out anew in each round, so the limit covers the whole reading and
      // not each pause in it. The cast drops fractions: with 0.7 ms left the count is 0 and the
      // reading ends as timed out.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    if (poll(fds, 2, wait) == 0) return false;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP may come without POLLIN when the writer has closed and nothing is left, and the
      // read then returns 0. Bytes still in the pipe at the hang-up are delivered before that 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        // poll passes over a negative descriptor, so the finished pipe no longer wakes the loop
        // while the other is still open.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

RunResult RunProgram(const std::string& program, const std::string& directory,
                     const std::vector<std::string>& arguments, const RunOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    // The comparison takes in the equals sign, so a variable whose name merely begins with COMSPEC
    // is kept. Only inherited entries are filtered; a COMSPEC given in the options is appended
    // afterwards and reaches the program.
    if (std::strncmp(*entry, "COMSPEC=", 8) != 0) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  Command command(std::move(args), std::move(environment));

  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    // A freshly forked child leads no process group, which setsid requires. In its new session,
    // keys such as Ctrl-C at the tester's terminal do not signal it.
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Only the three standard files: what the test process holds open is
    // not the program's (a limit on open files counts them).
    close_range(3, ~0U, 0);
    command.Exec(directory);
  }
  // The parent must give up the child's ends. As long as it held a write end of `out` or `err`
  // itself, reading would never come to an end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!options.input.empty()) {
    if (write(in[1], options.input.data(), options.input.size()) < 0) {
      // The program may have ended before reading its input.
    }
  }
  // Closing the write end gives the program its end of file; with empty input it sees that at
  // once.
  close(in[1]);
  RunResult result;
  // The pipes are drained before the wait: a program that writes more than a pipe holds blocks
  // until someone reads, and would never end for waitpid.
  ReadUntilClosed(out[0], err[0], result);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = ExitStatus(status);
  return result;
}

RunOptions WithEnvironment(std::vector<std::string> environment) {
  RunOptions options;
  options.environment = std::move(environment);
  return options;
}

RunResult RunFeldkorb(const std::string& directory, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
  return RunProgram(FELDKORB_BINARY, directory, arguments, options);
}

FullRun UndisturbedRun(const std::string& page) {
  ScratchDir dir;
  dir.Write("page.html", page);
  // The directory goes when this function returns, so the files are taken into memory as strings.
  FullRun made{RunFeldkorb(dir.path(), {"page.html"}), {}};
  if (made.run.status != 0) {
    throw std::runtime_error("the undisturbed run ended with " + std::to_string(made.run.status));
  }
  for (const auto& name : kOutputFiles) made.files[name] = dir.Read(name);
  return made;
}

std::string Banner() {
  return CrLf({"FELDKORB - extrahiert Formular Vorgaben aus einer HTML Datei.",
               "Geschrieben vom FELDKORB-Team, Version 1.22 vom 22.12.2026",
               "Siehe auch https://feldkorb.example.org/"});
}

// An empty list gives "", an empty file, while a list with one empty string gives a single CR LF.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& line : lines) joined += line + "\r\n";
  return joined;
}

std::string MaskAddress(std::string text) {
  static const std::regex address("[0-9A-F]{4}:[0-9A-F]{4}");
  constexpr std::string_view kLead = " an Adresse ";
  // The mask is as long as the address, nine characters, so replacing moves nothing and the search
  // can go on from `at + 1`. " an Adresse 12AB:00FF" is masked; with 12ab in lower case it stays.
  for (std::size_t at = text.find(kLead); at != std::string::npos; at = text.find(kLead, at + 1)) {
    const std::size_t start = at + kLead.size();
    if (start + 9 <= text.size() && std::regex_match(text.substr(start, 9), address)) {
      text.replace(start, 9, "####:####");
    }
  }
  return text;
}

std::string Report(std::string_view message) {
  return "\r\n" + std::string(message) +
         " in Zeile Keine Zeilennummer in Modul FELDKORB an Adresse ####:####\r\n";
}

std::string ManyFields(int count) {
  std::string page = "<html><body><form>\r\n";
  char line[160];
  for (int i = 0; i < count; ++i) {
    // Of ten fields, 0 to 8 are inputs and 9 is a selection list. The numbers in the names are
    // padded to seven digits, so that names of one kind have equal length up to ten million
    // fields.
    if (i % 10 == 9) {
      std::snprintf(line, sizeof line,
                    "<select name=\"wahl%07d\"><option>ja</option><option selected>nein"
                    "</option></select>\r\n",
                    i);
    } else {
      std::snprintf(line, sizeof line, "<input name=\"feld%07d\" value=\"wert %d\">\r\n", i, i);
    }
    page += line;
  }
  return page + "</form></body></html>\r\n";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr cuts the length down to what `text` has, so a text shorter than the prefix simply
  // compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size is compared first, because the unsigned subtraction would wrap for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ClosedToOthers(const std::string& path) {
  std::filesystem::path walked;
  // Each leading part is examined in turn, for /tmp/x the paths /, /tmp and /tmp/x, and the first
  // obstacle is the one reported. stat follows links, so the rights of a link's target count.
  for (const auto& part : std::filesystem::absolute(path)) {
    walked /= part;
    struct stat status;
    if (stat(walked.c_str(), &status) != 0) {
      return walked.string() + " cannot be examined: " + std::strerror(errno);
    }
    if (!(status.st_mode & S_IXOTH)) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
      return walked.string() + " (mode " + mode + ") is closed to other users";
    }
  }
  return "";
}

namespace {

// The directory of the copies that other users run. It goes with the test
// program that made it, never with a child of it that ends by exit().
class CopiesForOthers {
 public:
  // The failure is kept as text and not thrown on: a static whose constructor throws is
  // constructed again at the next call. It also leaves a complete object, whose destructor removes
  // a half-filled directory.
  CopiesForOthers() {
    try {
      Make();
    } catch (const std::exception& error) {
      programs_ = {"",
                   std::string("the programs cannot be copied for other users: ") + error.what()};
    }
  }
  ~CopiesForOthers() {
    if (path_.empty() || owner_ != getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  CopiesForOthers(const CopiesForOthers&) = delete;
  CopiesForOthers& operator=(const CopiesForOthers&) = delete;

  const ProgramsForOthers& programs() const { return programs_; }

 private:
  void Make() {
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/feldkorb-programs-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      throw std::runtime_error("mkdtemp under /tmp: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
    owner_ = getpid();
    const fs::path binary = FELDKORB_BINARY, interpreter = FELDKORB_INTERPRETER;
    // Below the deepest directory that holds both, the places are kept, so
    // that feldkorb finds its interpreter from the copy as from the build.
    fs::path top;
    // With /b/bin/one and /b/lib/two the common part is /b, and the copies become bin/one and
    // lib/two below the new directory.
    for (auto b = binary.begin(), i = interpreter.begin();
         b != binary.end() && i != interpreter.end() && *b == *i; ++b, ++i) {
      top /= *b;
    }
    const fs::path feldkorb = path_ / binary.lexically_relative(top);
    const fs::path command = path_ / interpreter.lexically_relative(top);
    for (const auto& [from, to] : {std::pair{binary, feldkorb}, std::pair{interpreter, command}}) {
      fs::create_directories(to.parent_path());
      fs::copy_file(from, to);
    }
    // The modes are set, not left to the umask (077 would close them).
    constexpr auto kOpen = static_cast<fs::perms>(0755);
    fs::permissions(path_, kOpen);
    // The walk covers the directories created for the copies as well as the two files, so the
    // search bit is set on the whole way down.
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
      fs::permissions(entry.path(), kOpen);
    }
    struct statvfs place;
    // The mode bits do not show a noexec mount, on which execve fails whatever they say.
    if (statvfs(path_.c_str(), &place) == 0 && (place.f_flag & ST_NOEXEC)) {
      throw std::runtime_error("/tmp is mounted noexec");
    }
    for (const fs::path& program : {feldkorb, command}) {
      if (const std::string closed = ClosedToOthers(program); !closed.empty()) {
        throw std::runtime_error(closed);
      }
    }
    // Set last, so a path to the copy is handed out only after every check has passed.
    programs_ = {feldkorb.string(), ""};
  }

  std::string path_;
  pid_t owner_ = -1;
  ProgramsForOthers programs_;
};

}  // namespace

const ProgramsForOthers& ProgramsForOtherUsers() {
  static const CopiesForOthers copies;
  return copies.programs();
}

std::optional<Account> UnprivilegedAccount(std::string* whyNot) {
  // Anyone but root is already held to file permissions and needs no copies. An account without an
  // entry in the user list goes by its number.
  if (geteuid() != 0) {
    const passwd* self = getpwuid(geteuid());
    return Account{geteuid(), getegid(), self ? self->pw_name : std::to_string(geteuid())};
  }
  if (const std::string& why = ProgramsForOtherUsers().whyNot; !why.empty()) {
    *whyNot = why;
    return std::nullopt;
  }
  // The tests' directories lie there, and the account must reach them.
  const std::string temporary = std::filesystem::temp_directory_path().string();
  if (const std::string closed = ClosedToOthers(temporary); !closed.empty()) {
    *whyNot = closed + ", and the test directories lie in " + temporary;
    return std::nullopt;
  }
  constexpr const char* kName = "feldkorb-hint";
  // Test programs run side by side: a useradd that finds the user list
  // locked by another is tried again.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // The look-up decides, not the result of useradd, so a user that a parallel test program has
    // just made is found too. Fifty pauses of 100 ms make a failure take at least five seconds.
    if (const passwd* entry = getpwnam(kName)) return Account{entry->pw_uid, entry->pw_gid, kName};
    RunProgram("/usr/bin/env", "/",
               {"useradd", "--system", "--user-group", "--no-create-home", "--shell",
                "/usr/sbin/nologin", kName});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *whyNot = std::string("no user ") + kName + " could be made with useradd";
  return std::nullopt;
}

void GiveTo(const Account& account, const std::string& path) {
  if (account.uid == geteuid()) return;
  // lchown changes a link itself and not the file it points to, which may lie outside the test's
  // directory.
  if (lchown(path.c_str(), account.uid, account.gid) != 0) {
    throw std::runtime_error("cannot hand " + path + " over");
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (lchown(entry.path().c_str(), account.uid, account.gid) != 0) {
      throw std::runtime_error("cannot hand " + entry.path().string() + " over");
    }
  }
}

RunResult RunFeldkorbAs(const Account& account, const std::string& directory,
                        const std::vector<std::string>& arguments) {
  if (account.uid == geteuid()) return RunFeldkorb(directory, arguments);
  const ProgramsForOthers& programs = ProgramsForOtherUsers();
  if (!programs.whyNot.empty()) throw std::runtime_error(programs.whyNot);
  // Root's supplementary groups are cleared as well; otherwise they could still open files that
  // the account's own user and group may not.
  std::vector<std::string> command = {"--reuid=" + std::to_string(account.uid),
                                      "--regid=" + std::to_string(account.gid), "--clear-groups",
                                      programs.feldkorb};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram("/usr/bin/setpriv", directory, command);
}

std::string CopyWayName(CopyWay way) { return way == CopyWay::kInRun ? "InRun" : "Interpreter"; }

void PrintTo(CopyWay way, std::ostream* os) { *os << CopyWayName(way); }

std::vector<std::string> CopyWayEnvironment(CopyWay way) {
  // Nothing needs to be set here, since RunProgram already drops an inherited COMSPEC.
  if (way == CopyWay::kInRun) return {};
  return {std::string("COMSPEC=") + FELDKORB_INTERPRETER};
}

}  // namespace feldkorb::testing
