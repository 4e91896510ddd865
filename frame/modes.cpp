/*
 * Works out a new file's permission bits, with the mask and user id cached in `step` while a
 * FileModesOfAStep lives.
 */
#include "frame/modes.h"

#include <unistd.h>

#include <optional>

namespace feldkorb {
namespace {

// What FileModesOfAStep keeps for its step, read when first asked for.
struct StepReads {
  std::optional<mode_t> mask;
  std::optional<uid_t> user;
};
std::optional<StepReads> step;

mode_t MaskOfStep() {
  if (!step) return CreationMask();
  if (!step->mask) step->mask = CreationMask();
  return *step->mask;
}

uid_t UserOfStep() {
  if (!step) return geteuid();
  if (!step->user) step->user = geteuid();
  return *step->user;
}

}  // namespace

mode_t CreationMask() {
  // umask tells the mask only by replacing it, so the second call restores it.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

mode_t NewFileMode(mode_t wanted, const struct stat* old) {
  mode_t mode = wanted & 0777 & ~MaskOfStep();
  if (old && S_ISREG(old->st_mode) && old->st_nlink == 1 && old->st_uid == UserOfStep()) {
    // Wanted 0666 under mask 022 gives 0644; an old 0600 narrows that to 0600.
    mode &= old->st_mode & 0777;
  }
  return mode;
}

FileModesOfAStep::FileModesOfAStep() : outermost_(!step) {
  if (outermost_) step.emplace();
}

FileModesOfAStep::~FileModesOfAStep() {
  // A nested object leaves `step` for the outer one.
  if (outermost_) step.reset();
}

}  // namespace feldkorb
