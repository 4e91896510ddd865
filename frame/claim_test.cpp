#include "frame/claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::InRun;
using testing::WorkDir;

// Whether another open of `path` could lock it now.
bool Free(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

TEST(ClaimDirectory, IsRefusedWithSeventyWhileAnotherHoldsTheDirectory) {
  WorkDir dir;
  const int holder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const auto refused = InRun([] { ClaimDirectory(); });
  EXPECT_EQ(refused.status, 70);
  EXPECT_EQ(refused.out.substr(0, 25), "\r\nZugriff nicht gestattet");
  close(holder);

  EXPECT_EQ(InRun([] { ClaimDirectory(); }).status, -1);
  EXPECT_FALSE(Free(dir.path()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the claim left a file";

  // A claim elsewhere gives this one up.
  WorkDir other;
  EXPECT_EQ(InRun([] { ClaimDirectory(); }).status, -1);
  EXPECT_TRUE(Free(dir.path()));
  EXPECT_FALSE(Free(other.path()));
}

// The lock list's line for a lock on `path` by `pid` (`kind` FLOCK, POSIX
// or OFDLCK; "-> FLOCK" for a waiter).
std::string LockLine(int number, const std::string& kind, long pid, const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return "";
  char line[160];
  std::snprintf(line, sizeof line, "%d: %s  ADVISORY  WRITE %ld %02x:%02x:%llu 0 EOF\n", number,
                kind.c_str(), pid, major(status.st_dev), minor(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  return line;
}

ClaimHolder HolderOf(const std::string& path, const std::string& proc) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return FindClaimHolder(status.st_dev, status.st_ino, proc);
}

// The holder is found in the system's list of locks by the directory's
// device and inode, and named only where that process has an open file on
// the directory: the number in the list is the locker's, who may have
// handed the lock to a child and ended (a zombie keeps its name and user),
// and whose number may be another process's by now. A waiter is no holder;
// a lock of an open file description names no process.
TEST(FindClaimHolder, NamesOnlyAProcessWithAnOpenFileOnTheDirectory) {
  WorkDir proc;
  const std::string dirs = proc.path() + "/dirs";
  for (const char* name : {"sleeper", "run", "reused", "zombie", "description", "free", "else"}) {
    std::filesystem::create_directories(dirs + "/" + name);
  }
  proc.Write("locks", LockLine(1, "POSIX", 12, dirs + "/else") +
                          LockLine(2, "FLOCK", 4711, dirs + "/sleeper") +
                          LockLine(2, "-> FLOCK", 99, dirs + "/sleeper") +
                          LockLine(3, "FLOCK", 4712, dirs + "/run") +
                          LockLine(4, "FLOCK", 4713, dirs + "/reused") +
                          LockLine(5, "FLOCK", 4714, dirs + "/zombie") +
                          LockLine(6, "OFDLCK", -1, dirs + "/description") +
                          LockLine(7, "-> FLOCK", 99, dirs + "/free"));
  const auto process = [&](const std::string& pid, const std::string& comm, bool status) {
    std::filesystem::create_directories(proc.path() + "/" + pid);
    if (!comm.empty()) proc.Write(pid + "/comm", comm + "\n");
    if (status) {
      proc.Write(pid + "/status", "Name:\t" + comm + "\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n");
    }
  };
  const auto openFile = [&](const std::string& pid, const std::string& fd,
                            const std::string& target) {
    std::filesystem::create_directories(proc.path() + "/" + pid + "/fd");
    std::filesystem::create_symlink(target, proc.path() + "/" + pid + "/fd/" + fd);
  };
  process("4711", "sleep", true);
  openFile("4711", "0", "/dev/null");
  openFile("4711", "3", dirs + "/sleeper");
  process("4712", "", false);
  std::filesystem::create_symlink("/opt/bin/feldkorb", proc.path() + "/4712/exe");
  openFile("4712", "5", dirs + "/run");
  // The number has come to root's shell, which holds other files.
  process("4713", "bash", true);
  openFile("4713", "0", "/dev/null");
  openFile("4713", "3", dirs + "/else");
  // Ended: its files are closed, its name and user still shown.
  process("4714", "sperrer", true);
  std::filesystem::create_directories(proc.path() + "/4714/fd");
  process("99", "waiter", true);
  openFile("99", "3", dirs + "/free");

  const ClaimHolder sleeper = HolderOf(dirs + "/sleeper", proc.path());
  EXPECT_TRUE(sleeper.found);
  EXPECT_EQ(sleeper.pid, 4711);
  EXPECT_EQ(sleeper.uid, 0);
  EXPECT_EQ(sleeper.user, "root");
  EXPECT_EQ(sleeper.program, "sleep");
  EXPECT_FALSE(sleeper.feldkorb);

  const ClaimHolder run = HolderOf(dirs + "/run", proc.path());
  EXPECT_EQ(run.pid, 4712);
  EXPECT_EQ(run.uid, -1) << "no status to read";
  EXPECT_EQ(run.user, "");
  EXPECT_EQ(run.program, "feldkorb");
  EXPECT_TRUE(run.feldkorb);

  for (const char* unshown : {"reused", "zombie", "description"}) {
    const ClaimHolder holder = HolderOf(dirs + "/" + unshown, proc.path());
    EXPECT_TRUE(holder.found) << unshown;
    EXPECT_EQ(holder.pid, 0) << unshown;
    EXPECT_EQ(holder.uid, -1) << unshown;
    EXPECT_EQ(holder.user, "") << unshown;
    EXPECT_EQ(holder.program, "") << unshown;
    EXPECT_FALSE(holder.feldkorb) << unshown;
  }

  EXPECT_FALSE(HolderOf(dirs + "/free", proc.path()).found) << "a waiter is no holder";
  EXPECT_FALSE(HolderOf(dirs + "/sleeper", proc.path() + "/none").found);
}

}  // namespace
}  // namespace feldkorb
