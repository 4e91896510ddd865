#include "frame/claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "frame/users.h"

namespace feldkorb {
namespace {

// The open directory that holds the claim, kept open to the end of the
// process.
int claimFd = -1;

std::string CurrentDirectory() {
  char directory[PATH_MAX];
  return getcwd(directory, sizeof directory) ? std::string(directory) : std::string(".");
}

// Errors of flock that mean the file system has no such locks at all.
bool NoLocksHere(int error) {
  return error == EOPNOTSUPP || error == ENOTSUP || error == ENOLCK || error == EINVAL ||
         error == ENOSYS;
}

// The first line of `path`, or "".
std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The real user id in a /proc/PID/status, or -1.
long RealUid(const std::string& statusPath) {
  std::ifstream file(statusPath);
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream fields(line.substr(4));
      long uid = -1;
      return fields >> uid ? uid : -1;
    }
  }
  return -1;
}

// Whether process `process` (its directory under /proc) has an open file on
// the file `device`:`inode`. The number that the lock list gives is the
// locker's: it may have handed the lock to a child and ended, and its number
// may have come to another process since. Only an open file shows a holder.
bool HasOpenFile(const std::string& process, dev_t device, ino_t inode) {
  const std::string fds = process + "/fd";
  DIR* list = opendir(fds.c_str());
  if (list == nullptr) return false;  // ended, or another user's
  bool open = false;
  while (const dirent* entry = readdir(list)) {
    if (entry->d_name[0] == '.') continue;
    struct stat status;
    if (stat((fds + "/" + entry->d_name).c_str(), &status) == 0 && status.st_dev == device &&
        status.st_ino == inode) {
      open = true;
      break;
    }
  }
  closedir(list);
  return open;
}

}  // namespace

ClaimHolder FindClaimHolder(dev_t device, ino_t inode, const std::string& proc) {
  ClaimHolder holder;
  std::ifstream locks(proc + "/locks");
  std::string line;
  // "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF"; a waiter's line has
  // "->" before its kind and is not a holder.
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, file;
    long pid = 0;
    if (!(fields >> number >> kind) || kind == "->") continue;
    if (!(fields >> advisory >> access >> pid >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long node = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3) continue;
    if (makedev(major, minor) != device || node != inode) continue;
    holder.found = true;
    if (pid <= 0) break;  // an open-file-description lock names no process
    const std::string process = proc + "/" + std::to_string(pid);
    if (!HasOpenFile(process, device, inode)) break;
    holder.pid = pid;
    holder.uid = RealUid(process + "/status");
    if (holder.uid >= 0) holder.user = UserName(holder.uid, "/etc/passwd");
    holder.program = FirstLine(process + "/comm");
    char exe[PATH_MAX];
    const ssize_t length = readlink((process + "/exe").c_str(), exe, sizeof exe - 1);
    std::string exeName;
    if (length > 0) {
      exeName.assign(exe, static_cast<std::size_t>(length));
      exeName = exeName.substr(exeName.rfind('/') + 1);
    }
    if (holder.program.empty()) holder.program = exeName;
    holder.feldkorb = holder.program == "feldkorb" || exeName == "feldkorb";
    break;
  }
  return holder;
}

void ClaimDirectory(Site site) {
  Enter(site);
  if (claimFd >= 0) {
    close(claimFd);
    claimFd = -1;
  }
  // Close-on-exec: the interpreter started for the copy must not hold it on.
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    NoteDirectoryNotOpened(CurrentDirectory(), errno == EACCES || errno == EPERM);
    FatalError(kPermissionDenied);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (NoLocksHere(error)) {
      close(fd);
      NoteDirectoryUnclaimed(CurrentDirectory());
      return;
    }
    // Closed before the holder is looked for: where the locker's number has
    // come to this run, its own open file would show it as the holder.
    struct stat status;
    const bool known = error == EWOULDBLOCK && fstat(fd, &status) == 0;
    close(fd);
    ClaimHolder holder;
    if (known) holder = FindClaimHolder(status.st_dev, status.st_ino);
    NoteDirectoryHeld(CurrentDirectory(), holder);
    FatalError(kPermissionDenied);
  }
  claimFd = fd;
}

}  // namespace feldkorb
