// Faults of the file system under the output files: a full medium, a file
// size limit and refused files, each reported once in the one report form,
// with the channels closed so that what was written is kept.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/pty_helper.h"
#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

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

bool IsDirectory(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

constexpr std::string_view kOldContent = "alte Zeile\r\n";

// The program treats a file with no write bit as read-only, also for root.
void MakeReadOnly(const std::string& path) {
  WriteFile(path, std::string(kOldContent));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
}
bool ReadOnlyKept(const std::string& path) { return ReadFile(path) == kOldContent; }

void MakeDirectory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }
bool DirectoryKept(const std::string& path) { return IsDirectory(path); }

void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }
bool FifoKept(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

std::string Quoted(const std::string& name) { return "„" + name + "“"; }

// An output file that no run may write: refused at its open with 75, before
// anything is written into it, and a hint that names it and says why. A run
// that copies the page itself meets it before it puts its copy in place, so
// no working copy is left; an interpreter has put its copy in place by then.
struct Refusal {
  const char* name;
  std::string file;  // the output file the refusal is put on
  void (*make)(const std::string& path);
  bool (*kept)(const std::string& path);  // the refused file is as it was made
  std::string hint;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, ReportsAndNamesTheFile) {
  const Refusal& refusal = GetParam();
  for (const CopyWay way : kCopyWays) {
    SCOPED_TRACE(CopyWayName(way));
    ScratchDir dir;
    dir.Write("page.html", kSmallPage);
    refusal.make(dir / refusal.file);
    if (::testing::Test::HasFatalFailure()) return;
    const RunResult run =
        RunFeldkorb(dir.path(), {"page.html"}, WithEnvironment(CopyWayEnvironment(way)));
    EXPECT_EQ(run.status, 75) << run.out;
    EXPECT_EQ(MaskAddress(run.out), Banner() + Report("Pfad-/Datei-Zugriffsfehler"));
    EXPECT_EQ(run.err, "Hinweis: " + Quoted(refusal.file) + refusal.hint + "\n");
    EXPECT_TRUE(refusal.kept(dir / refusal.file)) << refusal.file << " was changed";
    if (way == CopyWay::kInRun) {
      EXPECT_FALSE(dir.Exists("FELDKORB.INP")) << "the copy was put in place";
    } else {
      EXPECT_EQ(dir.Read("FELDKORB.INP"), kSmallPage);
    }
    bool openedBefore = true;  // the files opened before the refused one
    for (const auto& name : kOutputFiles) {
      if (name == refusal.file) {
        openedBefore = false;
      } else if (openedBefore) {
        EXPECT_EQ(dir.Read(name), "") << name << " was opened and made anew";
      } else {
        EXPECT_FALSE(dir.Exists(name)) << name << " was never to be opened";
      }
    }
    const std::vector<std::string> names = dir.List();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return StartsWith(name, "."); }),
              0)
        << "a file of the copy was left";
  }
}

const std::string kReadOnlyHint =
    " ist schreibgeschützt (kein Schreibrecht gesetzt) und wird nicht ersetzt; Abhilfe: chmod "
    "u+w oder die Datei entfernen.";
const std::string kDirectoryHint =
    " ist ein Verzeichnis; FELDKORB braucht an dieser Stelle eine Datei.";
const std::string kNotRegularHint =
    " ist keine gewöhnliche Datei (ein Link, eine FIFO, ein Gerät oder ein Socket); FELDKORB "
    "liest und schreibt nur gewöhnliche Dateien, die es selbst angelegt hat.";

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        Refusal{"ReadOnlyTagList", "FELDKORB.OUT", MakeReadOnly, ReadOnlyKept, kReadOnlyHint},
        Refusal{"ReadOnlyNameList", "FELDKORB.NAM", MakeReadOnly, ReadOnlyKept, kReadOnlyHint},
        Refusal{"DirectoryAsTagList", "FELDKORB.OUT", MakeDirectory, DirectoryKept, kDirectoryHint},
        // A FIFO that nobody reads held the run in its open for good.
        Refusal{"FifoAsValues", "FELDKORB.VGL", MakeFifo, FifoKept, kNotRegularHint}),
    [](const auto& info) { return std::string(info.param.name); });

// Twenty single-line inputs: the template for people, with a comment for
// each, is the one file that grows larger than the page.
const std::string& InputsPage() {
  static const std::string page = [] {
    std::string lines;
    for (int i = 10; i < 30; ++i) lines += "<input name=\"a" + std::to_string(i) + "\">\r\n";
    return lines;
  }();
  return page;
}

// `page.html` scanned with every file limited to `limit` bytes (ulimit -f).
RunResult RunWithFileSizeLimit(const ScratchDir& dir, long limit) {
  return RunProgram("/usr/bin/prlimit", dir.path(),
                    {"--fsize=" + std::to_string(limit), FELDKORB_BINARY, "page.html"});
}

// A full medium: the run's directory on a small tmpfs. Mounting needs root.
class FullMediumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (mkdir(Disk().c_str(), 0755) != 0 ||
        mount("tmpfs", Disk().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(Disk().c_str(), MNT_DETACH);
  }
  std::string Disk() const { return outer_ / "disk"; }

  ScratchDir outer_;
  bool mounted_ = false;
};

// Every output file holds a beginning of a full run's, in whole lines but
// for the one whose write met the full medium.
void ExpectBeginningsOfFullRun(const std::string& disk, const ScratchDir& clean) {
  int cut = 0;
  for (const auto& name : kOutputFiles) {
    // A file the medium had no room to make holds the beginning of nothing.
    const std::string path = disk + "/" + name;
    const std::string written = access(path.c_str(), F_OK) == 0 ? ReadFile(path) : "";
    EXPECT_TRUE(StartsWith(clean.Read(name), written)) << name << " is not a full run's beginning";
    if (!written.empty() && !EndsWith(written, "\r\n")) ++cut;
  }
  EXPECT_LE(cut, 1) << "more than the failed file ends inside a line";
}

// The run ended with a full medium during its scan: the console shows a
// beginning of a full run and the report, once.
void ExpectFullMediumMidScan(const RunResult& run, const RunResult& full, const std::string& dir,
                             const ScratchDir& clean) {
  EXPECT_EQ(run.status, 61) << run.out;
  EXPECT_EQ(run.err, "");
  const std::string out = MaskAddress(run.out);
  const std::string report = Report("Diskette/Festplatte voll");
  ASSERT_TRUE(EndsWith(out, report)) << out;
  const std::string before = out.substr(0, out.size() - report.size());
  EXPECT_TRUE(StartsWith(before, Banner()) && StartsWith(full.out, before) &&
              before.size() < full.out.size())
      << before;
  ExpectBeginningsOfFullRun(dir, clean);
}

// The small page's files reach the medium only as they are closed at the
// end; each of them meets the full medium, which is reported once.
TEST_F(FullMediumTest, AtTheEndIsReportedOnce) {
  ScratchDir clean;
  clean.Write("page.html", kSmallPage);
  const RunResult full = RunFeldkorb(clean.path(), {"page.html"});
  ASSERT_EQ(full.status, 0) << full.out;
  // The working copy takes one of the medium's four pages: the rest is full.
  WriteFile(Disk() + "/filler", std::string(3 * 4096, 'f'));
  const RunResult run = RunFeldkorb(Disk(), {clean / "page.html"});
  EXPECT_EQ(run.status, 61) << run.out;
  EXPECT_EQ(MaskAddress(run.out), full.out + Report("Diskette/Festplatte voll"));
  EXPECT_EQ(run.err, "");
  ExpectBeginningsOfFullRun(Disk(), clean);
}

TEST_F(FullMediumTest, MidScanEndsTheRunWithWholeLines) {
  ScratchDir clean;
  clean.Write("page.html", LargePage());
  const RunResult full = RunFeldkorb(clean.path(), {"page.html"});
  ASSERT_EQ(full.status, 0) << full.out;
  ExpectFullMediumMidScan(RunFeldkorb(Disk(), {clean / "page.html"}), full, Disk(), clean);
}

// The write that would pass a file size limit fails and is reported as a
// full medium; the limit's signal used to kill the run without a report,
// its files cut where the limit stood.
TEST(FileSizeLimitTest, TheFailedWriteIsReportedLikeAFullMedium) {
  ScratchDir clean, dir;
  clean.Write("page.html", InputsPage());
  const RunResult full = RunFeldkorb(clean.path(), {"page.html"});
  ASSERT_EQ(full.status, 0) << full.out;
  dir.Write("page.html", InputsPage());
  const RunResult run = RunWithFileSizeLimit(dir, static_cast<long>(InputsPage().size()));
  ExpectFullMediumMidScan(run, full, dir.path(), clean);
  EXPECT_EQ(dir.Read("FELDMARK.HTM"), clean.Read("FELDMARK.HTM").substr(0, InputsPage().size()));
}

// A block is passed to its file only when another byte comes after its 512
// or the file is closed: an output that ends on a full block meets a file
// size limit at its closing, after the summary line, with every other file
// complete. Caught as a mutation that passed a block as soon as it was full:
// the limit was met before the summary, which was lost.
TEST(FileSizeLimitTest, AFullLastBlockMeetsTheLimitAtTheClosingAfterTheSummary) {
  std::string page;
  for (int i = 0; i < 16; ++i) {
    // FELDMARK.HTM gets 63 bytes a field and 16 more for the last: 1,024.
    page +=
        "<input name=\"n" + std::to_string(10 + i) + std::string(i < 15 ? 37 : 53, 'x') + "\">\r\n";
  }
  ScratchDir clean, dir;
  clean.Write("page.html", page);
  const RunResult full = RunFeldkorb(clean.path(), {"page.html"});
  ASSERT_EQ(full.status, 0) << full.out;
  ASSERT_EQ(clean.Read("FELDMARK.HTM").size(), 1024u);
  dir.Write("page.html", page);
  const RunResult run = RunWithFileSizeLimit(dir, 1023);
  EXPECT_EQ(run.status, 61) << run.out;
  EXPECT_EQ(MaskAddress(run.out), full.out + Report("Diskette/Festplatte voll"));
  EXPECT_EQ(dir.Read("FELDMARK.HTM"), clean.Read("FELDMARK.HTM").substr(0, 1023));
  for (const char* name : {"FELDKORB.OUT", "FELDKORB.NAM", "FELDKORB.VGL", "FELDKORB.VGG"}) {
    EXPECT_EQ(dir.Read(name), clean.Read(name)) << name;
  }
}

// The code address of a report: the segment is the same for every failure,
// the offset the same for the same failing call in every run.
TEST(FaultAddressTest, FixedPerCallSite) {
  static const std::regex pattern(" an Adresse ([0-9A-F]{4}:[0-9A-F]{4})\r\n$");
  auto address = [](const RunResult& run) {
    std::smatch match;
    return std::regex_search(run.out, match, pattern) ? match[1].str() : "none in " + run.out;
  };
  auto refusedAt = [&] {
    ScratchDir dir;
    dir.Write("page.html", kSmallPage);
    MakeReadOnly(dir / "FELDKORB.OUT");
    return address(RunFeldkorb(dir.path(), {"page.html"}));
  };
  auto fullAt = [&] {
    ScratchDir dir;
    dir.Write("page.html", InputsPage());
    return address(RunWithFileSizeLimit(dir, static_cast<long>(InputsPage().size())));
  };
  const std::string refused = refusedAt();
  const std::string full = fullAt();
  ASSERT_EQ(refused.size(), 9u) << refused;
  ASSERT_EQ(full.size(), 9u) << full;
  EXPECT_EQ(refusedAt(), refused);
  EXPECT_EQ(fullAt(), full);
  EXPECT_EQ(refused.substr(0, 4), full.substr(0, 4));
  EXPECT_NE(refused, full) << "two call sites with one address";
}

}  // namespace
}  // namespace feldkorb::testing
