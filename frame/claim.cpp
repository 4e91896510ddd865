#include "frame/claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace feldkorb {
namespace {

// The open directory that holds the claim, kept open to the end of the
// process.
int claimFd = -1;

}  // namespace

void ClaimDirectory(Site site) {
  Enter(site);
  if (claimFd >= 0) {
    close(claimFd);
    claimFd = -1;
  }
  // Close-on-exec: the interpreter started for the copy must not hold it on.
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) FatalError(70);
    return;
  }
  claimFd = fd;
}

}  // namespace feldkorb
