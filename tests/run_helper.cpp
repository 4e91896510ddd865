#include "tests/run_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace feldkorb::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "feldkorb-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream file(*this / name, std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file) throw std::runtime_error("cannot write " + name);
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream file(*this / name, std::ios::binary);
  if (!file) return "<missing " + name + ">";
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool ScratchDir::Exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(*this / name));
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult RunProgram(const std::string& program, const std::string& directory,
                     const std::vector<std::string>& arguments, const RunOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "COMSPEC=", 8) != 0) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Only the three standard files: what the test process holds open is
    // not the program's (a limit on open files counts them).
    close_range(3, ~0U, 0);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!options.input.empty()) {
    if (write(in[1], options.input.data(), options.input.size()) < 0) {
      // The program may have ended before reading its input.
    }
  }
  close(in[1]);
  RunResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

std::string Banner() {
  return CrLf({"FELDKORB - extrahiert Formular Vorgaben aus einer HTML Datei.",
               "Geschrieben vom FELDKORB-Team, Version 1.22 vom 22.12.2026",
               "Siehe auch https://feldkorb.example.org/"});
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& line : lines) joined += line + "\r\n";
  return joined;
}

std::optional<Account> UnprivilegedAccount(std::string* whyNot) {
  if (geteuid() != 0) {
    const passwd* self = getpwuid(geteuid());
    return Account{geteuid(), getegid(), self ? self->pw_name : std::to_string(geteuid())};
  }
  constexpr const char* kName = "feldkorb-hint";
  // Test programs run side by side: a useradd that finds the user list
  // locked by another is tried again.
  for (int attempt = 0; attempt < 50; ++attempt) {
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
  std::vector<std::string> command = {"--reuid=" + std::to_string(account.uid),
                                      "--regid=" + std::to_string(account.gid), "--clear-groups",
                                      FELDKORB_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram("/usr/bin/setpriv", directory, command);
}

}  // namespace feldkorb::testing
