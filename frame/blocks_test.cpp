#include "frame/blocks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/falloc.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/channels.h"
#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::Ended;
using testing::InRun;
using testing::WorkDir;

// Both ways a block can take to its file.
enum class Path { kGathered, kOneBlock };

// Selects the path for the life of the object; the program's own is the
// gathered one.
class WritePath {
 public:
  explicit WritePath(Path path) { channel_state::AllowGathering(path == Path::kGathered); }
  ~WritePath() { channel_state::AllowGathering(true); }
  WritePath(const WritePath&) = delete;
  WritePath& operator=(const WritePath&) = delete;
};

// Bytes that show where each block lies: no two blocks of a file alike.
std::string Numbered(std::size_t length, char tag) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < length; ++i) {
    bytes += tag + std::to_string(i) + ";";
  }
  bytes.resize(length);
  return bytes;
}

std::string FileOf(const std::string& name) {
  std::string bytes;
  if (FILE* file = std::fopen(name.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      bytes.append(buffer, got);
    }
    std::fclose(file);
  }
  return bytes;
}

struct StatusOfFile {
  long long size = -1;
  long long allocated = -1;  // bytes of the medium the file holds
};
StatusOfFile Look(const std::string& name) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0) return {};
  return {static_cast<long long>(status.st_size), static_cast<long long>(status.st_blocks) * 512};
}

// Whether the current directory's medium reserves room ahead of a file.
bool Reserves() {
  const int fd = open("probe", O_WRONLY | O_CREAT | O_EXCL, 0600);
  const bool reserves = fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 65536) == 0;
  if (fd >= 0) close(fd);
  unlink("probe");
  return reserves;
}

// Whether blocks are gathered in the current directory: its medium reserves
// room, and keeps a good margin free.
bool MediumReserves() {
  struct statvfs medium;
  return statvfs(".", &medium) == 0 &&
         static_cast<unsigned long long>(medium.f_bavail) * medium.f_frsize >= (16ull << 20) &&
         Reserves();
}

// The writes of one run: to which channel, what.
struct Write {
  int channel;
  std::string bytes;
};

struct Outcome {
  int status = -1;
  std::string out;
  std::vector<std::string> files;  // OUT2.TXT, OUT3.TXT
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.out == b.out && a.files == b.files;
}
std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  os << "status " << outcome.status << ", out \"" << outcome.out << "\", sizes";
  for (const std::string& file : outcome.files) os << " " << file.size();
  return os;
}

// Opens channels 2 and 3 for output, carries out `writes` and closes them,
// in the current directory.
Outcome RunWrites(Path path, const std::vector<Write>& writes) {
  const WritePath selected(path);
  const Ended ended = InRun([&] {
    OpenChannel(Mode::kOutput, 2, "out2.txt");
    OpenChannel(Mode::kOutput, 3, "out3.txt");
    for (const Write& write : writes) WriteToChannel(write.channel, {write.bytes}, false);
    CloseAll();
  });
  return {ended.status, ended.out, {FileOf("OUT2.TXT"), FileOf("OUT3.TXT")}};
}

// Every length around the block and the gathered piece, on either path,
// gives the file exactly its bytes, two files taking turns included.
TEST(OutputBlocks, EitherPathGivesEveryFileExactlyItsBytes) {
  struct Case {
    const char* name;
    std::vector<Write> writes;
  };
  const std::vector<Case> cases = {
      {"nothing", {}},
      {"one byte", {{2, "x"}}},
      {"a block less one", {{2, Numbered(511, 'a')}}},
      {"a block", {{2, Numbered(512, 'a')}}},
      {"a block and one", {{2, Numbered(513, 'a')}}},
      {"a piece", {{2, Numbered(65536, 'a')}}},
      {"a piece and one block", {{2, Numbered(65536 + 512, 'a')}}},
      {"three pieces and a bit", {{2, Numbered(3 * 65536 + 700, 'a')}}},
      {"taking turns",
       [] {
         std::vector<Write> turns;
         for (int i = 0; i < 400; ++i) {
           turns.push_back({2, Numbered(100 + i, 'b')});
           turns.push_back({3, Numbered(1000 - i, 'c')});
         }
         return turns;
       }()},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected(2);
    for (const Write& write : c.writes) expected[write.channel - 2] += write.bytes;
    for (const Path path : {Path::kGathered, Path::kOneBlock}) {
      const WorkDir dir;
      const Outcome outcome = RunWrites(path, c.writes);
      EXPECT_EQ(outcome.status, -1) << c.name << ": " << outcome.out;
      EXPECT_EQ(outcome.files, expected)
          << c.name << (path == Path::kGathered ? ", gathered" : ", one block");
    }
  }
}

// A file's first piece goes out a block at a time; the blocks after it are
// gathered in room reserved ahead and stay off the file until a wait
// outside the run or the closing, which gives back the room reserved past
// the end. One block at a time, each passed block is on the file at once.
TEST(OutputBlocks, GatheredBlocksReachTheFileBeforeAWaitAndAtTheClosing) {
  const WorkDir dir;
  if (!MediumReserves()) GTEST_SKIP() << "the medium here reserves no room (or is nearly full)";
  // The first piece and ten blocks passed, one byte not.
  constexpr long long kPiece = 65536;
  const std::string bytes = Numbered(kPiece + 10 * 512 + 1, 'g');
  for (const Path path : {Path::kGathered, Path::kOneBlock}) {
    const WritePath selected(path);
    StatusOfFile written, afterWait;
    const Ended ended = InRun([&] {
      OpenChannel(Mode::kOutput, 2, "held.txt");
      WriteToChannel(2, {bytes}, false);
      written = Look("HELD.TXT");
      ReadyToWaitOutside();
      afterWait = Look("HELD.TXT");
      CloseAll();
    });
    ASSERT_EQ(ended.status, -1) << ended.out;
    if (path == Path::kGathered) {
      EXPECT_EQ(written.size, kPiece);
      EXPECT_GE(written.allocated, 2 * kPiece) << "no room reserved";
    } else {
      EXPECT_EQ(written.size, kPiece + 5120);
    }
    EXPECT_EQ(afterWait.size, kPiece + 5120);
    const StatusOfFile closed = Look("HELD.TXT");
    EXPECT_EQ(closed.size, kPiece + 5121);
    EXPECT_LT(closed.allocated, 2 * kPiece) << "the room reserved was not given back";
    EXPECT_EQ(FileOf("HELD.TXT"), bytes);
  }
}

// A file-size limit of the process for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

// Two files that take turns and a limit that is not a multiple of a block
// or of a piece: the run ends at the same block with the same report, and
// every file holds the same bytes, on both paths.
TEST(OutputBlocks, AFileSizeLimitIsMetAtTheSameBlockOnBothPaths) {
  std::vector<Write> writes;
  for (int i = 0; i < 300; ++i) {
    writes.push_back({2, Numbered(900 + i, 'p')});
    writes.push_back({3, Numbered(300, 'q')});
  }
  for (const rlim_t limit :
       {rlim_t{1000}, rlim_t{65536}, rlim_t{100000}, rlim_t{131072}, rlim_t{200003}}) {
    Outcome gathered, oneBlock;
    {
      const FileSizeLimit limited(limit);
      ASSERT_TRUE(limited.set());
      const WorkDir first;
      gathered = RunWrites(Path::kGathered, writes);
      const WorkDir second;
      oneBlock = RunWrites(Path::kOneBlock, writes);
    }
    EXPECT_EQ(gathered.status, 61) << "limit " << limit << ": " << gathered.out;
    EXPECT_EQ(gathered.files[0].size(), limit) << "limit " << limit;
    EXPECT_EQ(gathered, oneBlock) << "limit " << limit;
  }
}

// A tmpfs of `size` as the current directory for the life of the object.
// Mounting needs root.
class SmallMedium {
 public:
  explicit SmallMedium(const std::string& size) {
    mounted_ =
        mkdir(path_.c_str(), 0755) == 0 &&
        mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
    if (mounted_) std::filesystem::current_path(path_);
  }
  ~SmallMedium() {
    if (!mounted_) return;
    std::filesystem::current_path(dir_.path());
    umount2(path_.c_str(), MNT_DETACH);
  }
  SmallMedium(const SmallMedium&) = delete;
  SmallMedium& operator=(const SmallMedium&) = delete;
  bool mounted() const { return mounted_; }

 private:
  WorkDir dir_;
  std::string path_ = dir_.path() + "/disk";
  bool mounted_ = false;
};

// Fills the medium under the current directory with a file of its own, as
// another writer would; the bytes it took.
std::size_t FillMedium(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return 0;
  const std::string chunk(4096, 'f');
  std::size_t taken = 0;
  for (std::size_t size = chunk.size(); size > 0; size /= 2) {
    for (ssize_t got; (got = write(fd, chunk.data(), size)) > 0;) {
      taken += static_cast<std::size_t>(got);
    }
  }
  close(fd);
  return taken;
}

// When another writer takes all the room left during the run.
enum class OtherWriter { kNone, kAtThreeMegabytes, kAtTheStop };

struct FillOutcome {
  Outcome outcome;
  long long earlySize = -1;   // of OUT2.TXT after 136 blocks
  std::size_t filler = 0;     // bytes the other writer found room for
  std::size_t stoppedAt = 0;  // the write after which the gathering had stopped
};

// Two files that take turns on a tmpfs of 10 MiB until it is full; another
// file takes all the room left once 3 MB are written (the gathering has
// stopped by then: less than 8 MiB are free), or at write `stopAt`, or
// never.
FillOutcome FillSmallMedium(Path path, OtherWriter other, std::size_t stopAt) {
  std::vector<Write> writes;
  for (int i = 0; i < 12000; ++i) {
    writes.push_back({2, Numbered(700 + i % 300, 'm')});
    writes.push_back({3, Numbered(250 + i % 50, 'n')});
  }
  const std::size_t fillAt = other == OtherWriter::kAtThreeMegabytes ? 6000
                             : other == OtherWriter::kAtTheStop      ? stopAt
                                                                     : writes.size();
  const WritePath selected(path);
  FillOutcome filled;
  const Ended ended = InRun([&] {
    OpenChannel(Mode::kOutput, 2, "out2.txt");
    OpenChannel(Mode::kOutput, 3, "out3.txt");
    // 70,000 bytes: 136 blocks passed.
    WriteToChannel(2, {Numbered(70000, 'e')}, false);
    filled.earlySize = Look("OUT2.TXT").size;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (i == fillAt) filled.filler = FillMedium("other");
      WriteToChannel(writes[i].channel, {writes[i].bytes}, false);
      if (filled.stoppedAt == 0 && channel_state::GatheringStopped()) filled.stoppedAt = i + 1;
    }
    CloseAll();
  });
  filled.outcome = {ended.status, ended.out, {FileOf("OUT2.TXT"), FileOf("OUT3.TXT")}};
  return filled;
}

// One run of FillSmallMedium on a fresh tmpfs; false where none can be had
// or it reserves no room.
bool OnFreshMedium(Path path, OtherWriter other, std::size_t stopAt, FillOutcome& filled) {
  const SmallMedium medium("10m");
  if (!medium.mounted() || !Reserves()) return false;
  filled = FillSmallMedium(path, other, stopAt);
  return true;
}

// A medium that fills during the run, by the run alone or with another
// writer: room is reserved while it has plenty, the gathering stops and
// gives back what it reserved as the room runs short, and the full medium
// is met at the same block with the same report and the same files as one
// block at a time; the other writer finds the same room.
TEST(OutputBlocks, AMediumThatFillsIsMetAtTheSameBlockOnBothPaths) {
  FillOutcome alone;
  if (!OnFreshMedium(Path::kGathered, OtherWriter::kNone, 0, alone)) {
    GTEST_SKIP() << "cannot mount a tmpfs that reserves room here (needs root)";
  }
  ASSERT_GT(alone.stoppedAt, 0u) << "the gathering never stopped";
  for (const OtherWriter other :
       {OtherWriter::kNone, OtherWriter::kAtThreeMegabytes, OtherWriter::kAtTheStop}) {
    SCOPED_TRACE(other == OtherWriter::kNone               ? "the run alone"
                 : other == OtherWriter::kAtThreeMegabytes ? "another writer at 3 MB"
                                                           : "another writer at the stop");
    FillOutcome gathered, oneBlock;
    ASSERT_TRUE(OnFreshMedium(Path::kGathered, other, alone.stoppedAt, gathered));
    ASSERT_TRUE(OnFreshMedium(Path::kOneBlock, other, alone.stoppedAt, oneBlock));
    EXPECT_EQ(gathered.earlySize, 65536) << "the first piece was not gathered";
    EXPECT_EQ(oneBlock.earlySize, 136 * 512);
    EXPECT_EQ(gathered.outcome.status, 61) << gathered.outcome.out;
    EXPECT_GT(gathered.outcome.files[0].size() + gathered.outcome.files[1].size() + gathered.filler,
              9u << 20)
        << "the medium did not fill";
    if (other != OtherWriter::kNone) {
      EXPECT_GT(gathered.filler, 1u << 20);
    }
    EXPECT_EQ(gathered.outcome, oneBlock.outcome);
    EXPECT_EQ(gathered.filler, oneBlock.filler);
  }
}

}  // namespace
}  // namespace feldkorb
