// The run under what its caller hands it: closed standard files, a console
// that cannot be written, a limit on open files, an interpreter named by a
// relative path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pty_helper.h"
#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

const std::string kPage =
    "<input name=\"vorname\" alt=\"Ihr Vorname\">\r\n<select name=\"farbe\"><option>rot"
    "</option><option selected>gruen</option></select>\r\n";

// The program started by a shell line `redirections` (after the name), in
// `dir`; the program's path is the shell's $0.
RunResult RunRedirected(const ScratchDir& dir, const std::string& redirections) {
  return RunProgram("/bin/sh", dir.path(),
                    {"-c", "exec \"$0\" page.html " + redirections, FELDKORB_BINARY});
}

// The files of an undisturbed run over kPage, and its console text.
const FullRun& Undisturbed() {
  static const FullRun reference = UndisturbedRun(kPage);
  return reference;
}

void ExpectUndisturbedFiles(const ScratchDir& dir) {
  for (const auto& name : kOutputFiles) {
    EXPECT_EQ(dir.Read(name), Undisturbed().files.at(name)) << name;
  }
}

// With standard output closed, the first file the run opened took its
// number, and the console text went into FELDKORB.OUT.
TEST(StandardFiles, AClosedOneIsNeverTakenByAFile) {
  ASSERT_EQ(Undisturbed().run.status, 0);
  for (const std::string closed : {">&-", "<&- >&-", "<&- >&- 2>&-"}) {
    ScratchDir dir;
    dir.Write("page.html", kPage);
    const RunResult run = RunRedirected(dir, closed);
    EXPECT_EQ(run.status, 0) << closed;
    EXPECT_EQ(run.out, "") << closed;
    ExpectUndisturbedFiles(dir);
  }
}

// Console text that cannot be written (a full medium) is lost, and the run
// says so by its status and a hint, after writing every file; a reader that
// closed its pipe is no such failure.
TEST(StandardFiles, AConsoleThatCannotBeWrittenEndsTheRunWith61) {
  ScratchDir dir;
  dir.Write("page.html", kPage);
  const RunResult run = RunRedirected(dir, ">/dev/full");
  EXPECT_EQ(run.status, 61);
  EXPECT_EQ(run.err,
            "Hinweis: Der Konsolentext ließ sich nicht auf die Standardausgabe schreiben (ENOSPC); "
            "die Dateien sind geschrieben, der Text auf der Konsole fehlt.\n");
  ExpectUndisturbedFiles(dir);

  ScratchDir piped;
  piped.Write("page.html", kPage);
  const RunResult closedPipe = RunRedirected(piped, "| true");
  EXPECT_EQ(closedPipe.err, "");
  ExpectUndisturbedFiles(piped);
}

TEST(Interpreter, ARelativeComspecIsNeverRun) {
  for (const std::string comspec : {"command.com", "./command.com", "bin/sh", ""}) {
    ScratchDir dir;
    dir.Write("page.html", kPage);
    // What a page's download could bring along into the directory.
    dir.Write("command.com", "#!/bin/sh\necho ran > RAN\n");
    std::filesystem::permissions(dir / "command.com", std::filesystem::perms::owner_all);
    const RunResult run =
        RunFeldkorb(dir.path(), {"page.html"}, WithEnvironment({"COMSPEC=" + comspec}));
    EXPECT_EQ(run.status, 5) << comspec;
    EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Unzulässiger Funktionsaufruf"));
    EXPECT_EQ(run.err, "Hinweis: COMSPEC nennt den Befehlsinterpreter „" + comspec +
                           "“ ohne absoluten Pfad; FELDKORB startet ihn nicht (er würde im "
                           "aktuellen Verzeichnis gesucht). Abhilfe: COMSPEC mit absolutem Pfad "
                           "setzen oder entfernen (unset COMSPEC).\n");
    EXPECT_FALSE(dir.Exists("RAN"));
    EXPECT_FALSE(dir.Exists("FELDKORB.INP"));
  }
}

// Too few open files for the interpreter's start: its own hint, not the one
// of an interpreter that is missing. A copy inside the run cannot open the
// page then: 53, as for an input file that cannot be opened.
TEST(Interpreter, TooManyOpenFilesGetTheirOwnHint) {
  for (const CopyWay way : kCopyWays) {
    SCOPED_TRACE(CopyWayName(way));
    ScratchDir dir;
    dir.Write("page.html", kPage);
    // Standard input, output and error and the claim of the directory leave
    // no room for the pipe that the start needs, nor for the page; a program
    // linked with the sanitizers' run-times needs a few more of its own to
    // start at all (127).
    RunResult run;
    for (int limit = 4; limit <= 8; ++limit) {
      run = RunProgram("/usr/bin/prlimit", dir.path(),
                       {"--nofile=" + std::to_string(limit), FELDKORB_BINARY, "page.html"},
                       WithEnvironment(CopyWayEnvironment(way)));
      if (run.status != 127) break;
    }
    if (way == CopyWay::kInRun) {
      EXPECT_EQ(run.status, 53);
      EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Datei nicht gefunden"));
      EXPECT_EQ(run.err,
                "Hinweis: Die Seite ließ sich nicht kopieren, weil zu viele Dateien offen sind "
                "(EMFILE); Abhilfe: die Grenze erhöhen (ulimit -n) oder weniger Dateien offen "
                "halten.\n");
      EXPECT_FALSE(dir.Exists("FELDKORB.INP"));
      continue;
    }
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Unzulässiger Funktionsaufruf"));
    EXPECT_EQ(run.err,
              "Hinweis: Der Befehlsinterpreter ließ sich nicht starten, weil zu viele Dateien "
              "offen sind (EMFILE); Abhilfe: die Grenze erhöhen (ulimit -n) oder weniger Dateien "
              "offen halten.\n");
  }
}

// The names go to a pipe or a file in blocks, not one system write each;
// the bytes are those of the names one by one.
TEST(ConsoleText, GoesToAStreamInBlocks) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  ScratchDir dir, logs;
  std::string page;
  for (int i = 0; i < 4000; ++i) page += "<input name=\"n" + std::to_string(i) + "\">\r\n";
  dir.Write("page.html", page);
  const RunResult alone = RunFeldkorb(dir.path(), {"page.html"});
  ASSERT_EQ(alone.status, 0);
  const RunResult traced = RunProgram("/usr/bin/strace", dir.path(),
                                      {"-e", "trace=write", "-e", "signal=none", "-o",
                                       logs / "trace", FELDKORB_BINARY, "page.html"});
  EXPECT_EQ(traced.status, 0) << traced.err;
  EXPECT_EQ(traced.out, alone.out);
  int consoleWrites = 0;
  std::istringstream trace(logs.Read("trace"));
  for (std::string call; std::getline(trace, call);) consoleWrites += call.starts_with("write(1,");
  // About 26,000 bytes of names: a few blocks, where each name was a write.
  EXPECT_GE(consoleWrites, 1);
  EXPECT_LE(consoleWrites, 8) << logs.Read("trace").substr(0, 2000);
}

}  // namespace
}  // namespace feldkorb::testing
