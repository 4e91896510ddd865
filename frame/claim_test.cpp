#include "frame/claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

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

// The holder is found in the system's list of locks by the directory's
// device and inode; a waiter is no holder; a lock of an open file
// description names no process.
TEST(FindClaimHolder, ReadsTheLockListAndTheProcess) {
  WorkDir proc;
  // Device 0xfe00 (major fe, minor 00), inode 77.
  const dev_t device = makedev(0xfe, 0x00);
  proc.Write("locks",
             "1: POSIX  ADVISORY  WRITE 12 fe:00:76 0 EOF\n"
             "2: FLOCK  ADVISORY  WRITE 4711 fe:00:77 0 EOF\n"
             "2: -> FLOCK  ADVISORY  WRITE 99 fe:00:77 0 EOF\n"
             "3: OFDLCK ADVISORY  WRITE -1 fe:01:78 0 EOF\n"
             "4: FLOCK  ADVISORY  WRITE 4712 fe:00:79 0 EOF\n");
  std::filesystem::create_directories(proc.path() + "/4711");
  proc.Write("4711/status", "Name:\tsleep\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n");
  proc.Write("4711/comm", "sleep\n");
  std::filesystem::create_directories(proc.path() + "/4712");
  std::filesystem::create_symlink("/opt/bin/feldkorb", proc.path() + "/4712/exe");

  const ClaimHolder sleeper = FindClaimHolder(device, 77, proc.path());
  EXPECT_TRUE(sleeper.found);
  EXPECT_EQ(sleeper.pid, 4711);
  EXPECT_EQ(sleeper.uid, 0);
  EXPECT_EQ(sleeper.user, "root");
  EXPECT_EQ(sleeper.program, "sleep");
  EXPECT_FALSE(sleeper.feldkorb);

  const ClaimHolder run = FindClaimHolder(device, 79, proc.path());
  EXPECT_EQ(run.pid, 4712);
  EXPECT_EQ(run.uid, -1) << "no status to read";
  EXPECT_EQ(run.user, "");
  EXPECT_EQ(run.program, "feldkorb");
  EXPECT_TRUE(run.feldkorb);

  const ClaimHolder description = FindClaimHolder(makedev(0xfe, 0x01), 78, proc.path());
  EXPECT_TRUE(description.found);
  EXPECT_EQ(description.pid, 0);

  EXPECT_FALSE(FindClaimHolder(device, 80, proc.path()).found);
  EXPECT_FALSE(FindClaimHolder(device, 77, proc.path() + "/none").found);
}

}  // namespace
}  // namespace feldkorb
