#include "frame/claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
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

}  // namespace
}  // namespace feldkorb
