#include "frame/modes.h"

#include <unistd.h>

namespace feldkorb {

mode_t CreationMask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

mode_t NewFileMode(mode_t wanted, const struct stat* old) {
  mode_t mode = wanted & 0777 & ~CreationMask();
  if (old && S_ISREG(old->st_mode) && old->st_uid == geteuid() && old->st_nlink == 1) {
    mode &= old->st_mode & 0777;
  }
  return mode;
}

}  // namespace feldkorb
