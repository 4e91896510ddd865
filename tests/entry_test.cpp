// The start of a run as a user sees it: banner, usage, the file name and
// the copy to the working file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

std::string Usage() {
  return Banner() + CrLf({"No filename given.", "Usage:", "FELDKORB filename"});
}

// An interpreter that only records that it was started.
std::string RecordingInterpreter(const ScratchDir& dir) {
  const std::string script = dir / "record.sh";
  std::ofstream(script) << "#!/bin/sh\necho started > " << dir.path() << "/STARTED\n";
  chmod(script.c_str(), 0755);
  return script;
}

TEST(Entry, WithoutAFileNameShowsTheUsage) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"   "}, {"", " "}}) {
    ScratchDir dir;
    const auto run = RunFeldkorb(dir.path(), arguments);
    EXPECT_EQ(run.out, Usage());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(dir.List().empty());
  }
}

TEST(Entry, AMissingFileIsErrorFiftyThreeAndNothingIsScanned) {
  ScratchDir dir;
  auto run = RunFeldkorb(dir.path(), {"missing.htm"});
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Datei nicht gefunden"));
  EXPECT_EQ(run.status, 53);
  EXPECT_TRUE(dir.List().empty());

  // An older working copy is neither scanned nor changed.
  dir.Write("FELDKORB.INP", "<input name=\"alt\">\r\n");
  run = RunFeldkorb(dir.path(), {"missing.htm"});
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"FELDKORB.INP"});
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "<input name=\"alt\">\r\n");
}

TEST(Entry, TheNameIsOneFileNameWhateverItHolds) {
  const std::vector<std::string> names = {
      "a;b.htm",       "a|b.htm",     "a&b.htm", "a>b.htm", "$(touch x).htm",
      "`touch y`.htm", "my page.htm", "a'b.htm", "-y.htm",  "/c.htm"};
  for (const auto& name : names) {
    ScratchDir dir;
    dir.Write(name == "/c.htm" ? "C.HTM" : name, "<input name=\"f\">\r\n");
    const std::string argument = name == "/c.htm" ? dir / "c.htm" : name;
    const auto run = RunFeldkorb(dir.path(), {argument});
    EXPECT_EQ(run.status, 0) << name << run.out;
    EXPECT_EQ(dir.Read("FELDKORB.INP"), "<input name=\"f\">\r\n") << name;
    EXPECT_EQ(dir.List().size(), 7u) << name;  // the page, the copy and five outputs
  }
  // A name that does not exist runs nothing either.
  ScratchDir dir;
  const auto run = RunFeldkorb(dir.path(), {"x; touch pwned; echo"});
  EXPECT_EQ(run.status, 53);
  EXPECT_TRUE(dir.List().empty());
}

TEST(Entry, BlanksAroundTheNameAndItsCaseDoNotMatter) {
  ScratchDir dir;
  dir.Write("Seite.Html", "<input name=\"f\">\r\n");
  for (const std::string argument : {"  seite.html  ", "SEITE.HTML", "Seite.Html"}) {
    const auto run = RunFeldkorb(dir.path(), {argument});
    EXPECT_EQ(run.status, 0) << argument;
    EXPECT_EQ(run.out, Banner() + CrLf({"f ", "Gefunden: 1 Muster"})) << argument;
  }
  // Split arguments are joined with one blank, as the command line held them.
  dir.Write("zwei teile.htm", "<input name=\"z\">\r\n");
  EXPECT_EQ(RunFeldkorb(dir.path(), {"zwei", "teile.htm"}).status, 0);
  EXPECT_EQ(dir.Read("FELDKORB.NAM"), "z\r\n");
}

TEST(Entry, TheWorkingFileItselfMayBeNamed) {
  ScratchDir dir;
  dir.Write("feldkorb.inp", "<input name=\"selbst\">\r\n");
  const auto run = RunFeldkorb(dir.path(), {"feldkorb.inp"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("feldkorb.inp"), "<input name=\"selbst\">\r\n");
  EXPECT_EQ(dir.Read("FELDKORB.NAM"), "selbst\r\n");
}

// The arguments are checked as given: a CR ended the tail and cut the name
// (`report\r.html` scanned `report`), and the 127-byte cut hid what lay past
// it.
TEST(Entry, ANameWithAQuoteOrAControlByteIsRefused) {
  for (const std::string& name :
       std::vector<std::string>{"a\"b.htm", "a\tb.htm", "\x01", "report\r.html", "\r",
                                "report.html\rx", std::string(130, 'n') + "\x1b"}) {
    ScratchDir dir;
    const std::string interpreter = RecordingInterpreter(dir);
    const auto run = RunFeldkorb(dir.path(), {name}, WithEnvironment({"COMSPEC=" + interpreter}));
    EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Falscher Dateiname oder Dateinummer"));
    EXPECT_EQ(run.status, 52) << ::testing::PrintToString(name);
    EXPECT_FALSE(dir.Exists("STARTED"));
  }
}

TEST(Entry, ACommandLongerThan124CharactersIsNeverRun) {
  ScratchDir dir;
  const std::string interpreter = RecordingInterpreter(dir);
  // "copy \"" + name + "\" feldkorb.inp /y >nul" is 28 characters besides the name.
  auto run =
      RunFeldkorb(dir.path(), {std::string(97, 'n')}, WithEnvironment({"COMSPEC=" + interpreter}));
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Unzulässiger Funktionsaufruf"));
  EXPECT_EQ(run.status, 5);
  EXPECT_FALSE(dir.Exists("STARTED"));

  dir.Write(std::string(96, 'n'), "<input name=\"lang\">");
  run = RunFeldkorb(dir.path(), {std::string(96, 'n')});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("FELDKORB.NAM"), "lang\r\n");
}

TEST(Entry, TheInterpreterIsTheOneThatComspecNames) {
  ScratchDir dir;
  dir.Write("page.htm", "<input name=\"p\">\r\n");
  // A missing interpreter cannot be started.
  auto run = RunFeldkorb(dir.path(), {"page.htm"}, WithEnvironment({"COMSPEC=" + (dir / "none")}));
  EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Unzulässiger Funktionsaufruf"));
  EXPECT_EQ(run.status, 5);
  // Only the upper-case variable counts; without it the program's own copies.
  const std::string interpreter = RecordingInterpreter(dir);
  run = RunFeldkorb(dir.path(), {"page.htm"}, WithEnvironment({"comspec=" + interpreter}));
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(dir.Exists("STARTED"));
  EXPECT_EQ(dir.Read("FELDKORB.NAM"), "p\r\n");
  // An interpreter that does not make the copy leaves nothing to scan.
  std::remove((dir / "FELDKORB.INP").c_str());
  run = RunFeldkorb(dir.path(), {"page.htm"}, WithEnvironment({"COMSPEC=" + interpreter}));
  EXPECT_TRUE(dir.Exists("STARTED"));
  EXPECT_EQ(run.status, 53);
}

}  // namespace
}  // namespace feldkorb::testing
