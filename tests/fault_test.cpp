// Faults of the file system under the output files: a full medium and
// refused access, each reported in the one report form, with the channels
// closed so that what was written is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pty_helper.h"
#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

// In the order the run opens them.
const std::vector<std::string> kOutputFiles = {"FELDKORB.OUT", "FELDKORB.NAM", "FELDMARK.HTM",
                                               "FELDKORB.VGL", "FELDKORB.VGG"};

// Less than one block of tag list, so the tag list reaches its file only when
// it is closed at the end of the scan.
const std::string kSmallPage =
    "<form>\r\n<input name=\"vorname\" value=\"Hans\">\r\n<textarea name=\"text\">abc"
    "</textarea>\r\n<select name=\"farbe\"><option>rot</option><option selected>gruen"
    "</option></select>\r\n</form>\r\n";

const std::string& LargePage() {
  static const std::string page = ManyFields(200);
  return page;
}

bool IsLink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

constexpr std::string_view kOldContent = "alte Zeile\r\n";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void MakeFullDisk(const std::string& path) { ASSERT_EQ(symlink("/dev/full", path.c_str()), 0); }
bool FullDiskKept(const std::string& path) { return IsLink(path); }

// The program treats a file with no write bit as read-only, also for root.
void MakeReadOnly(const std::string& path) {
  std::ofstream(path, std::ios::binary) << kOldContent;
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
}
bool ReadOnlyKept(const std::string& path) { return ReadFile(path) == kOldContent; }

void MakeDirectory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }
bool DirectoryKept(const std::string& path) { return IsDirectory(path); }

// What the console shows before the report.
enum class Shown { kBannerOnly, kWholeRun, kPartOfRun };

struct Fault {
  const char* name;
  const std::string* page;
  std::string file;  // the output file the fault is put on
  void (*make)(const std::string& path);
  bool (*kept)(const std::string& path);  // the faulty file is as it was made
  int error;
  const char* message;
  Shown shown;
};

void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

class FaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultTest, ReportsAndKeepsWhatWasWritten) {
  const Fault& fault = GetParam();
  ScratchDir clean;
  clean.Write("page.html", *fault.page);
  const RunResult full = RunFeldkorb(clean.path(), {"page.html"});
  ASSERT_EQ(full.status, 0) << full.out;

  ScratchDir dir;
  dir.Write("page.html", *fault.page);
  fault.make(dir / fault.file);
  if (::testing::Test::HasFatalFailure()) return;
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
  EXPECT_EQ(run.status, fault.error) << run.out;
  EXPECT_EQ(run.err, "");

  const std::string out = MaskAddress(run.out);
  const std::string report = Report(fault.message);
  ASSERT_TRUE(EndsWith(out, report)) << out;
  const std::string before = out.substr(0, out.size() - report.size());
  switch (fault.shown) {
    case Shown::kBannerOnly:
      EXPECT_EQ(before, Banner());
      break;
    case Shown::kWholeRun:
      EXPECT_EQ(before, full.out);
      break;
    case Shown::kPartOfRun:
      EXPECT_TRUE(StartsWith(before, Banner()) && StartsWith(full.out, before) &&
                  before.size() < full.out.size())
          << before;
      break;
  }

  EXPECT_TRUE(fault.kept(dir / fault.file)) << fault.file << " was changed";
  EXPECT_EQ(dir.Read("FELDKORB.INP"), *fault.page);
  bool openedBefore = true;  // the files opened before the faulty one
  for (const auto& name : kOutputFiles) {
    if (name == fault.file) {
      openedBefore = false;
      continue;
    }
    const std::string written = dir.Read(name);
    const std::string expected = clean.Read(name);
    switch (fault.shown) {
      case Shown::kBannerOnly:
        if (openedBefore) {
          EXPECT_EQ(written, "") << name << " was opened and emptied";
        } else {
          EXPECT_FALSE(dir.Exists(name)) << name << " was never to be opened";
        }
        break;
      case Shown::kWholeRun:
        EXPECT_EQ(written, expected) << name;
        break;
      case Shown::kPartOfRun:
        EXPECT_TRUE(StartsWith(expected, written) && (written.empty() || EndsWith(written, "\r\n")))
            << name << " does not hold whole lines of a full run:\n"
            << written;
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        // The tag list's only block reaches the full medium when the channels
        // are closed after the summary; the other channels are closed all the same.
        Fault{"FullDiskAtClose", &kSmallPage, "FELDKORB.OUT", MakeFullDisk, FullDiskKept, 61,
              "Diskette/Festplatte voll", Shown::kWholeRun},
        // The first block of the tag list fails during the scan.
        Fault{"FullDiskMidScan", &LargePage(), "FELDKORB.OUT", MakeFullDisk, FullDiskKept, 61,
              "Diskette/Festplatte voll", Shown::kPartOfRun},
        Fault{"FullDiskOnValues", &LargePage(), "FELDKORB.VGL", MakeFullDisk, FullDiskKept, 61,
              "Diskette/Festplatte voll", Shown::kPartOfRun},
        Fault{"ReadOnlyTagList", &kSmallPage, "FELDKORB.OUT", MakeReadOnly, ReadOnlyKept, 75,
              "Pfad-/Datei-Zugriffsfehler", Shown::kBannerOnly},
        Fault{"ReadOnlyNameList", &kSmallPage, "FELDKORB.NAM", MakeReadOnly, ReadOnlyKept, 75,
              "Pfad-/Datei-Zugriffsfehler", Shown::kBannerOnly},
        Fault{"DirectoryAsTagList", &kSmallPage, "FELDKORB.OUT", MakeDirectory, DirectoryKept, 75,
              "Pfad-/Datei-Zugriffsfehler", Shown::kBannerOnly}),
    [](const auto& info) { return std::string(info.param.name); });

// A second full medium met while the first failure closes the channels is
// reported after the first; the channels between them are still closed, and
// the status is the first failure's.
TEST(FaultClosingTest, SecondFullDiskIsReportedToo) {
  ScratchDir clean, dir;
  clean.Write("page.html", kSmallPage);
  const RunResult full = RunFeldkorb(clean.path(), {"page.html"});
  ASSERT_EQ(full.status, 0) << full.out;
  dir.Write("page.html", kSmallPage);
  MakeFullDisk(dir / "FELDKORB.OUT");
  MakeFullDisk(dir / "FELDKORB.VGG");
  const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
  EXPECT_EQ(run.status, 61);
  const std::string report = Report("Diskette/Festplatte voll");
  EXPECT_EQ(MaskAddress(run.out), full.out + report + report);
  for (const std::string name : {"FELDKORB.NAM", "FELDMARK.HTM", "FELDKORB.VGL"}) {
    EXPECT_EQ(dir.Read(name), clean.Read(name)) << name;
  }
}

// The code address of a report: the segment is the same for every failure,
// the offset the same for the same failing call in every run.
TEST(FaultAddressTest, FixedPerCallSite) {
  auto address = [](void (*make)(const std::string&)) {
    ScratchDir dir;
    dir.Write("page.html", kSmallPage);
    make(dir / "FELDKORB.OUT");
    const RunResult run = RunFeldkorb(dir.path(), {"page.html"});
    static const std::regex pattern(" an Adresse ([0-9A-F]{4}:[0-9A-F]{4})\r\n$");
    std::smatch match;
    return std::regex_search(run.out, match, pattern) ? match[1].str() : "none in " + run.out;
  };
  const std::string readOnly = address(MakeReadOnly);
  const std::string fullDisk = address(MakeFullDisk);
  ASSERT_EQ(readOnly.size(), 9u) << readOnly;
  ASSERT_EQ(fullDisk.size(), 9u) << fullDisk;
  EXPECT_EQ(address(MakeReadOnly), readOnly);
  EXPECT_EQ(address(MakeFullDisk), fullDisk);
  EXPECT_EQ(readOnly.substr(0, 4), fullDisk.substr(0, 4));
  EXPECT_NE(readOnly, fullDisk) << "two call sites with one address";
}

}  // namespace
}  // namespace feldkorb::testing
