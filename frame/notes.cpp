#include "frame/notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "frame/names.h"
#include "frame/tail.h"
#include "frame/users.h"

namespace feldkorb {
namespace {

Notes notes;
std::vector<std::string> arguments;

// The bytes of a page that tell its kind: one block.
constexpr std::size_t kFirstBlock = 512;

Owner OwnerOf(long uid) { return {uid, UserName(uid)}; }

// The causes of a failed copy that the program can see itself, after the
// interpreter has failed: the name is no page, the run has no room for the
// files of a copy, or the copy could not write.
// Looked up as the copy fails, so the hint tells what the copy met.
void SeeFailedCopy(std::string_view fileName) {
  if (arguments.size() > 1) {
    // What was looked for: the names joined as the command tail joins them,
    // cut where it is cut.
    std::string joined;
    for (const std::string& argument : arguments) joined += (joined.empty() ? "" : " ") + argument;
    if (joined.size() > kTailLength - 1) joined.resize(kTailLength - 1);
    notes.copyFault = CopyFault::kSeveralNames;
    notes.copyName = joined;
    notes.copyNames = arguments.size();
    return;
  }
  // A copy made inside the run holds the page, its new file and that file
  // again for the scan: where the run cannot open as many, it could not copy
  // (nor read the directory to find the page's entry).
  int held[3];
  int opened = 0;
  while (opened < 3 && (held[opened] = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0) ++opened;
  const bool exhausted = opened < 3 && errno == EMFILE;
  while (opened > 0) close(held[--opened]);
  if (exhausted) {
    notes.copyFault = CopyFault::kFilesExhausted;
    return;
  }
  const std::string source = ResolveName(fileName);
  struct stat status;
  if (stat(source.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    notes.copyFault = CopyFault::kDirectory;
    notes.copyName = source;
    return;
  }
  if (access(".", W_OK) != 0) {
    char directory[PATH_MAX];
    notes.copyFault = CopyFault::kUnwritableDirectory;
    notes.copyName = getcwd(directory, sizeof directory) ? directory : ".";
    return;
  }
  const std::string workingCopy = ResolveName("feldkorb.inp");
  struct stat copyStatus;
  if (lstat(workingCopy.c_str(), &copyStatus) != 0) return;
  if (S_ISREG(copyStatus.st_mode) && (copyStatus.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    notes.copyFault = CopyFault::kReadOnlyCopy;
    notes.copyName = workingCopy;
  } else if (copyStatus.st_uid != geteuid()) {
    notes.copyFault = CopyFault::kForeignCopy;
    notes.copyName = workingCopy;
    notes.copyOwner = OwnerOf(copyStatus.st_uid);
  }
}

}  // namespace

void NoteLineFeedInLine() { notes.lineFeed = true; }

void NoteFailedCopy(std::string_view fileName) {
  notes.copyFault = CopyFault::kNone;
  if (!fileName.empty() && fileName[0] == '-') {
    notes.copyFault = CopyFault::kDashName;
  } else {
    SeeFailedCopy(fileName);
  }
}

void NoteArguments(int argc, const char* const* argv) {
  arguments.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

void NoteDirectoryHeld(std::string_view directory, const ClaimHolder& holder) {
  notes.claim = Notes::Claim::kHeld;
  notes.directory = directory;
  notes.holder = holder;
}

void NoteDirectoryNotOpened(std::string_view directory, bool noReadPermission) {
  notes.claim = Notes::Claim::kNotOpened;
  notes.directory = directory;
  notes.noReadPermission = noReadPermission;
}

void NoteDirectoryUnclaimed(std::string_view directory) {
  notes.claim = Notes::Claim::kUnclaimed;
  notes.directory = directory;
}

void NoteFirstBytes(std::string_view bytes) {
  notes.pageKind = KindOfPage(bytes.substr(0, kFirstBlock));
}

void NoteLineInHand(unsigned long number, std::size_t length) {
  notes.lineNumber = number;
  notes.lineLength = length;
}

void NoteUntakenTags(long long count) { notes.untakenTags = count; }

void NoteLongCommand(int length, int limit) {
  notes.commandLength = length;
  notes.commandLimit = limit;
}

void NoteInterpreterNotStarted(std::string_view path, bool fromComspec) {
  notes.interpreterFailed = true;
  notes.interpreter = path;
  notes.fromComspec = fromComspec;
}

void NoteFileFault(std::string_view name, FileFault fault, int error) {
  // The first refusal is the one that ended the run.
  if (!notes.faultyFile.empty()) return;
  notes.faultyFile = name.empty() ? "?" : name;
  notes.fault = fault;
  notes.faultError = error;
}

void NoteForeignFile(std::string_view name, long owner, unsigned long links) {
  if (!notes.faultyFile.empty()) return;
  NoteFileFault(name, FileFault::kForeign);
  if (owner != static_cast<long>(geteuid())) notes.faultOwner = OwnerOf(owner);
  notes.faultLinks = links;
}

void NoteConsoleLost(int error) {
  if (notes.consoleError == 0) notes.consoleError = error;
}

void NoteInterpreterFilesExhausted() { notes.filesExhausted = true; }

void NoteRelativeComspec(std::string_view path) {
  notes.relativeComspec = true;
  notes.interpreter = path;
}

void NoteTakenAmongTwins(std::string_view typed, std::string_view taken) {
  notes.typedName = typed;
  notes.takenName = taken;
}

Notes TakeNotes() { return std::exchange(notes, Notes()); }

}  // namespace feldkorb
