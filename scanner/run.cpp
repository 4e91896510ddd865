#include "scanner/run.h"

#include <sys/stat.h>

#include <string>

#include "frame/channels.h"
#include "frame/failure.h"
#include "frame/hints.h"
#include "frame/names.h"
#include "frame/output.h"
#include "scanner/tags.h"

namespace feldkorb {
void OpenScanChannels() {
  // The names are resolved one after another in the claimed directory: one
  // read of it serves them all.
  const DirectorySnapshot snapshot;
  OpenChannel(Mode::kInput, kWorkingInputFile.channel, kWorkingInputFile.name);
  for (const RunFile& output : kRunOutputs) {
    OpenChannel(Mode::kOutput, output.channel, output.name);
  }
}

void RefuseOutputAsPage(const std::string& page) {
  struct stat source;
  if (stat(page.c_str(), &source) != 0) return;  // the copy will fail on it
  const DirectorySnapshot snapshot;
  for (const RunFile& output : kRunOutputs) {
    const std::string path = ResolveName(UpperName(output.name));
    struct stat entry;
    if (lstat(path.c_str(), &entry) == 0 && entry.st_dev == source.st_dev &&
        entry.st_ino == source.st_ino) {
      NoteFileFault(page, FileFault::kRunsOwn);
      FatalError(kPathFileAccess);
    }
  }
}

void EmptyOutputFiles() {
  const DirectorySnapshot snapshot;
  for (const RunFile& output : kRunOutputs) EmptyOutputFile(output.name);
}

void RunScan() {
  const TagTable table = BuildTagTable();
  OpenScanChannels();

  ScanState state;
  // Read where it lies: the line is scanned before the channel reads on.
  TextView line;
  // The first line is read before any test, so an empty input is error 62.
  do {
    PassPlainLines(kWorkingInput, state);
    LineInRead read;
    ReadTrimmedLine(kWorkingInput, line, &read);
    FindTags(line, table, state, read);
    JoinLinesAhead(kWorkingInput, line, table, state);
  } while (!AtEnd(kWorkingInput));
  CloseChannel(kWorkingInput);
  NoteUntakenTags(state.untakenTags);

  WriteLine(kConsole, {""});  // ends the line of echoed names
  WriteLine(kConsole, {"Gefunden:", NumberItem(state.fieldCount), "Muster"});
  CloseAll();
  EndRun();
}

}  // namespace feldkorb
