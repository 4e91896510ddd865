// The sizes of the writes that reach the output files, seen by strace: 64
// KiB pieces where room can be reserved on the medium, one block at a time
// near a file-size limit and on a medium with little room, and the same
// files either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/falloc.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

constexpr const char* kStrace = "/usr/bin/strace";
constexpr const char* kPrlimit = "/usr/bin/prlimit";

// Enough fields for output files of several 64 KiB pieces.
const std::string& Page() {
  static const std::string page = ManyFields(3000);
  return page;
}

// Input fields alone: the template for people grows larger than the page,
// so that a file-size limit that lets the working copy pass stops it.
const std::string& InputsPage() {
  static const std::string page = [] {
    std::string lines;
    for (int i = 10; i < 5010; ++i) lines += "<input name=\"a" + std::to_string(i) + "\">\r\n";
    return lines;
  }();
  return page;
}

// One write: the bytes asked to be written, and how many were (-1 for none).
struct Write {
  long asked;
  long done;
};
// The writes to each output file, in order, by the file's name.
using Writes = std::map<std::string, std::vector<Write>>;

// The writes of a trace (strace -y), those to the output files only.
Writes OutputWrites(const std::string& trace) {
  static const std::regex kWrite(R"(write\(\d+<[^>]*/([A-Z.]+)>, .*, (\d+)\) += (-?\d+))");
  Writes writes;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, kWrite)) continue;
    const std::string name = match[1];
    if (std::find(kOutputFiles.begin(), kOutputFiles.end(), name) == kOutputFiles.end()) continue;
    writes[name].push_back({std::stol(match[2]), std::stol(match[3])});
  }
  return writes;
}

struct Traced {
  RunResult run;
  Writes writes;
};

// `feldkorb page.html` in `dir` under strace, behind `prefix` (a program
// and its arguments that run it, such as prlimit).
Traced RunTraced(const ScratchDir& dir, const std::vector<std::string>& prefix = {}) {
  const ScratchDir traces;
  std::vector<std::string> arguments = {
      "-f", "-qq",           "-y", "-s", "0", "-e", "trace=write", "-e", "signal=none",
      "-o", traces / "trace"};
  arguments.insert(arguments.end(), prefix.begin(), prefix.end());
  arguments.push_back(FELDKORB_BINARY);
  arguments.push_back("page.html");
  Traced traced;
  traced.run = RunProgram(kStrace, dir.path(), arguments);
  traced.writes = OutputWrites(traces.Read("trace"));
  return traced;
}

bool CanTrace() {
  if (access(kStrace, X_OK) != 0) return false;
  const ScratchDir dir;
  return RunProgram(kStrace, dir.path(), {"-qq", "-o", "/dev/null", "/bin/true"}).status == 0;
}

// Whether blocks are gathered in `dir`: its medium reserves room and keeps
// a good margin free.
bool Gathers(const ScratchDir& dir) {
  struct statvfs medium;
  if (statvfs(dir.path().c_str(), &medium) != 0 ||
      static_cast<unsigned long long>(medium.f_bavail) * medium.f_frsize < (16ull << 20)) {
    return false;
  }
  const std::string probe = dir / "probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  const bool reserves = fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 65536) == 0;
  if (fd >= 0) close(fd);
  unlink(probe.c_str());
  return reserves;
}

// The files and console of an untraced run of the page in a fresh directory.
struct Clean {
  ScratchDir dir;
  RunResult run;
};
void RunClean(Clean& clean, std::vector<std::string> command = {},
              const std::string& page = Page()) {
  clean.dir.Write("page.html", page);
  command.push_back(FELDKORB_BINARY);
  command.push_back("page.html");
  clean.run = RunProgram(command[0], clean.dir.path(), {command.begin() + 1, command.end()});
}

void ExpectSameFiles(const ScratchDir& dir, const ScratchDir& clean) {
  for (const auto& name : kOutputFiles) {
    EXPECT_EQ(dir.Read(name), clean.Read(name)) << name;
  }
}

// On a medium with room, the output files get pieces of 64 KiB, the last
// one of each file shorter; nothing else changes.
TEST(OutputWrites, AreWholePiecesWhereRoomCanBeReserved) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
  ScratchDir dir;
  if (!Gathers(dir)) GTEST_SKIP() << "the medium here reserves no room (or is nearly full)";
  dir.Write("page.html", Page());
  const Traced traced = RunTraced(dir);
  Clean clean;
  RunClean(clean);
  ASSERT_EQ(traced.run.status, 0) << traced.run.out;
  EXPECT_EQ(traced.run.out, clean.run.out);
  ExpectSameFiles(dir, clean.dir);
  long pieces = 0;
  for (const auto& [name, sizes] : traced.writes) {
    const long size = static_cast<long>(clean.dir.Read(name).size());
    long at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // The first piece a block at a time, then whole pieces but for the
      // last writes.
      if (at < 65536) {
        EXPECT_LE(sizes[i].asked, 512) << name << " write " << i;
      } else if (at + 65536 <= size) {
        EXPECT_EQ(sizes[i].asked, 65536) << name << " write " << i;
      }
      at += std::max(sizes[i].done, 0L);
      if (sizes[i].done == 65536) ++pieces;
    }
    EXPECT_EQ(at, size) << name;
  }
  EXPECT_GE(pieces, 2) << "the files reached the medium in no 64 KiB piece";
}

// Under a file-size limit, the pieces stop where the next one would pass it:
// from there each block goes out on its own, and the one that passes the
// limit fails as it would.
TEST(OutputWrites, AreSingleBlocksWhereTheFileSizeLimitIsNear) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
  if (access(kPrlimit, X_OK) != 0) GTEST_SKIP() << "no prlimit";
  ScratchDir dir;
  if (!Gathers(dir)) GTEST_SKIP() << "the medium here reserves no room (or is nearly full)";
  // Past the working copy and the first two pieces of FELDMARK.HTM, short of
  // its end.
  constexpr long kLimit = 135000;
  Clean whole;
  RunClean(whole, {}, InputsPage());
  ASSERT_LT(static_cast<long>(InputsPage().size()), kLimit);
  ASSERT_GT(static_cast<long>(whole.dir.Read("FELDMARK.HTM").size()), kLimit);
  const std::vector<std::string> prefix = {kPrlimit, "--fsize=" + std::to_string(kLimit)};
  dir.Write("page.html", InputsPage());
  const Traced traced = RunTraced(dir, prefix);
  Clean clean;
  RunClean(clean, prefix, InputsPage());
  EXPECT_EQ(traced.run.status, 61) << traced.run.out;
  EXPECT_EQ(traced.run.status, clean.run.status);
  EXPECT_EQ(MaskAddress(traced.run.out), MaskAddress(clean.run.out));
  ExpectSameFiles(dir, clean.dir);
  EXPECT_EQ(dir.Read("FELDMARK.HTM"), whole.dir.Read("FELDMARK.HTM").substr(0, kLimit));
  // A piece is written only where the whole of the next one lies within the
  // limit; past that, single blocks up to the one that fails.
  long pieces = 0, nearTheLimit = 0;
  for (const auto& [name, sizes] : traced.writes) {
    long at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (at + 65536 > kLimit) {
        EXPECT_LE(sizes[i].asked, 512) << name << " write " << i << " at " << at;
        ++nearTheLimit;
      }
      if (sizes[i].asked == 65536) ++pieces;
      at += std::max(sizes[i].done, 0L);
    }
    EXPECT_LE(at, kLimit) << name;
  }
  EXPECT_GE(pieces, 1) << "no piece was gathered before the limit";
  EXPECT_GT(nearTheLimit, 0) << "no file came near the limit";
}

// A tmpfs of `size` over `path` for the life of the object. Needs root.
class Tmpfs {
 public:
  Tmpfs(const std::string& path, const std::string& size) : path_(path) {
    mounted_ =
        mkdir(path.c_str(), 0755) == 0 &&
        mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A small medium has too little room to reserve any ahead: every block goes
// out on its own, and the files are those of a run elsewhere.
TEST(OutputWrites, AreSingleBlocksOnASmallMedium) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
  ScratchDir outer;
  const Tmpfs disk(outer / "disk", "4m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  Clean clean;
  RunClean(clean);
  ASSERT_EQ(clean.run.status, 0);
  WriteFile(outer / "disk/page.html", Page());
  const std::string trace = outer / "trace";
  const RunResult run = RunProgram(kStrace, outer / "disk",
                                   {"-f", "-qq", "-y", "-s", "0", "-e", "trace=write", "-e",
                                    "signal=none", "-o", trace, FELDKORB_BINARY, "page.html"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, clean.run.out);
  const Writes writes = OutputWrites(ReadFile(trace));
  long total = 0;
  for (const auto& [name, sizes] : writes) {
    EXPECT_EQ(ReadFile(outer / ("disk/" + name)), clean.dir.Read(name)) << name;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_LE(sizes[i].asked, 512) << name << " write " << i;
      total += sizes[i].done;
    }
  }
  EXPECT_GT(total, 4 * 65536) << "too little output to tell";
}

}  // namespace
}  // namespace feldkorb::testing
