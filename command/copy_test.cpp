#include "command/copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::WorkDir;

TEST(ParseCopy, KnowsOnlyTheCopyCommand) {
  struct Case {
    std::string line;
    bool known;
    std::string source, target;
    bool toNull;
  };
  const std::vector<Case> cases = {
      {"copy \"A B.HTM\" feldkorb.inp /y >nul", true, "A B.HTM", "feldkorb.inp", true},
      {"COPY page.htm out.txt /Y", true, "page.htm", "out.txt", false},
      {"copy \"X;Y|Z&>$(A)\" feldkorb.inp /y >nul", true, "X;Y|Z&>$(A)", "feldkorb.inp", true},
      {"copy a", false, "", "", false},
      {"copy a b c", false, "", "", false},
      {"del a", false, "", "", false},
      {"copy \"a b\"c d", false, "", "", false},
      {"copy \"a d", false, "", "", false},
      {"copy a b /x", false, "", "", false},
      {"copy a b >out", false, "", "", false},
      {"", false, "", "", false},
  };
  for (const auto& c : cases) {
    const auto command = ParseCopy(c.line);
    ASSERT_EQ(command.has_value(), c.known) << c.line;
    if (!command) continue;
    EXPECT_EQ(command->source, c.source);
    EXPECT_EQ(command->target, c.target);
    EXPECT_EQ(command->toNull, c.toNull);
  }
}

TEST(CarryOut, CopiesByteForByteWithoutRegardToCase) {
  WorkDir dir;
  const std::string bytes = std::string("a\0b\x1A\r\n\xff", 7) + std::string(100000, 'z');
  dir.Write("Page.Html", bytes);
  dir.Write("feldkorb.inp", "older and longer content than before");
  std::string message;
  EXPECT_TRUE(CarryOut({"PAGE.HTML", "feldkorb.inp", true}, message)) << message;
  EXPECT_EQ(dir.Read("feldkorb.inp"), bytes);
  EXPECT_TRUE(CarryOut({"PAGE.HTML", "new.inp", true}, message));
  EXPECT_EQ(dir.Read("NEW.INP"), bytes);
  // A shorter page leaves nothing of the longer copy before it.
  dir.Write("short.htm", "kurz");
  EXPECT_TRUE(CarryOut({"SHORT.HTM", "feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("feldkorb.inp"), "kurz");
  dir.Write("empty.htm", "");
  EXPECT_TRUE(CarryOut({"EMPTY.HTM", "feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("feldkorb.inp"), "");
}

// Regression: such files report a size of 0, and the kernel's own copy gave
// nothing for them.
TEST(CarryOut, CopiesAFileWhoseSizeTheSystemDoesNotKnow) {
  WorkDir dir;
  if (!std::filesystem::exists("/proc/self/mounts")) GTEST_SKIP() << "no /proc here";
  std::string message;
  EXPECT_TRUE(CarryOut({"/proc/self/mounts", "feldkorb.inp", true}, message)) << message;
  EXPECT_NE(dir.Read("FELDKORB.INP").find(" / "), std::string::npos);
}

TEST(CarryOut, ACopyOntoItselfLeavesTheFileAlone) {
  WorkDir dir;
  dir.Write("FELDKORB.INP", "keep me");
  std::string message;
  EXPECT_TRUE(CarryOut({"FELDKORB.INP", "feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "keep me");
}

TEST(CarryOut, FailsWithoutTouchingTheTargetWhenTheSourceCannotBeRead) {
  WorkDir dir;
  dir.Write("FELDKORB.INP", "older copy");
  mkdir((dir.path() + "/FOLDER").c_str(), 0755);
  std::string message;
  EXPECT_FALSE(CarryOut({"MISSING.HTM", "feldkorb.inp", true}, message));
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(CarryOut({"FOLDER", "feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "older copy");
}

// The names in the current directory, sorted; the copy's own file among them
// if it was left behind.
std::vector<std::string> Listing(const std::string& directory = ".") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t CreationMask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

// The old copy is put aside whole: a reader that has it open goes on reading
// it, and the new copy takes the page's bits (0644 here) narrowed to the old
// copy's, with the owner's write bit. A copy without any write bit is not
// replaced, as an output file without one is refused.
TEST(CarryOut, ReplacesTheTargetWholeUnlessItHasNoWriteBit) {
  struct Case {
    mode_t mode;
    bool replaced;
    mode_t after;
  };
  const std::vector<Case> cases = {{0644, true, 0644},  {0600, true, 0600},  {0200, true, 0200},
                                   {0020, true, 0200},  {0002, true, 0200},  {0444, false, 0444},
                                   {0555, false, 0555}, {0400, false, 0400}, {0000, false, 0000}};
  for (const auto& c : cases) {
    // Only root reads back a file without the owner's read bit.
    if (!(c.mode & S_IRUSR) && geteuid() != 0) continue;
    WorkDir dir;
    dir.Write("PAGE.HTM", "neue Seite");
    ASSERT_EQ(chmod("PAGE.HTM", 0644), 0);
    dir.Write("FELDKORB.INP", "alte Kopie");
    // Opened before its bits are taken away, so that a user who is not root
    // can read it with any of them.
    const int reader = open("FELDKORB.INP", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(chmod("FELDKORB.INP", c.mode), 0);
    std::string message;
    const mode_t mask = umask(022);
    EXPECT_EQ(CarryOut({"page.htm", "feldkorb.inp", true}, message), c.replaced)
        << std::oct << c.mode;
    umask(mask);
    EXPECT_EQ(ModeOf("FELDKORB.INP"), c.after) << std::oct << c.mode;
    ASSERT_EQ(chmod("FELDKORB.INP", 0644), 0);
    EXPECT_EQ(dir.Read("FELDKORB.INP"), c.replaced ? "neue Seite" : "alte Kopie")
        << std::oct << c.mode;
    EXPECT_EQ(message.empty(), c.replaced) << message;
    char old[16] = {};
    EXPECT_EQ(read(reader, old, sizeof old), 10);
    EXPECT_STREQ(old, "alte Kopie");
    close(reader);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
  }
}

TEST(CarryOut, ANewTargetGetsTheModeThatTheCreationMaskLeaves) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "x");
  const mode_t saved = umask(027);
  std::string message;
  EXPECT_TRUE(CarryOut({"page.htm", "feldkorb.inp", true}, message)) << message;
  umask(saved);
  EXPECT_EQ(ModeOf("FELDKORB.INP"), 0640u);
}

struct stat EntryOf(const std::string& name) {
  struct stat status = {};
  lstat(name.c_str(), &status);
  return status;
}

// Nothing is made for a copy onto itself: the file that the source opens is
// the target's entry (the same name, a link followed to it as the source, a
// hard link). So it counts as done where nothing could be written.
TEST(CarryOut, ACopyOntoItselfIsDoneWhateverTheTargetsMode) {
  WorkDir dir;
  ASSERT_EQ(mkdir("ro", 0755), 0);
  dir.Write("ro/PAGE.HTM", "selbst");
  ASSERT_EQ(chmod("ro/PAGE.HTM", 0444), 0);
  ASSERT_EQ(symlink("PAGE.HTM", "ro/FELDKORB.INP"), 0);
  ASSERT_EQ(link("ro/PAGE.HTM", "ro/HARD.HTM"), 0);
  ASSERT_EQ(chmod("ro", 0555), 0);
  std::string message;
  EXPECT_TRUE(CarryOut({"ro/page.htm", "ro/page.htm", true}, message)) << message;
  EXPECT_TRUE(CarryOut({"ro/feldkorb.inp", "ro/page.htm", true}, message)) << message;
  EXPECT_TRUE(CarryOut({"ro/page.htm", "ro/hard.htm", true}, message)) << message;
  ASSERT_EQ(chmod("ro", 0755), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("ro/FELDKORB.INP"));
  EXPECT_EQ(dir.Read("ro/PAGE.HTM"), "selbst");
  EXPECT_EQ(ModeOf("ro/PAGE.HTM"), 0444u);
  EXPECT_EQ(Listing("ro"), (std::vector<std::string>{"FELDKORB.INP", "HARD.HTM", "PAGE.HTM"}));
}

// The target is the directory entry: a link of that name is replaced by a
// regular file, whatever it leads to (a file, a read-only file, a link, a
// directory, nothing, itself), and what it leads to is left as it was. A
// link as the source is followed, as any program that opens it follows it.
TEST(CarryOut, ReplacesALinkNotWhatItLeadsTo) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "neu");
  ASSERT_EQ(mkdir("sub", 0755), 0);
  dir.Write("sub/REAL.INP", "alt");
  dir.Write("sub/LOCKED.INP", "gesperrt");
  ASSERT_EQ(chmod("sub/LOCKED.INP", 0444), 0);
  ASSERT_EQ(symlink("REAL.INP", "sub/LINK"), 0);
  ASSERT_EQ(symlink("PAGE.HTM", "SOURCE.LNK"), 0);
  const std::vector<std::pair<std::string, std::string>> links = {
      {"FILE.INP", "sub/REAL.INP"}, {"LOCKED.INP", "sub/LOCKED.INP"}, {"CHAIN.INP", "sub/LINK"},
      {"DIR.INP", "sub"},           {"NEW.INP", "sub/MADE.INP"},      {"LOOP.INP", "LOOP.INP"}};
  for (const auto& [name, to] : links) {
    ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0);
    std::string message;
    EXPECT_TRUE(CarryOut({"source.lnk", name, true}, message)) << name << ": " << message;
    const struct stat made = EntryOf(name);
    EXPECT_TRUE(S_ISREG(made.st_mode)) << name;
    EXPECT_EQ(made.st_mode & 0777, 0666 & ~CreationMask()) << name;
    EXPECT_EQ(dir.Read(name), "neu") << name;
  }
  EXPECT_EQ(dir.Read("sub/REAL.INP"), "alt");
  EXPECT_EQ(dir.Read("sub/LOCKED.INP"), "gesperrt");
  EXPECT_TRUE(std::filesystem::is_symlink("sub/LINK"));
  EXPECT_TRUE(std::filesystem::is_symlink("SOURCE.LNK"));
  EXPECT_EQ(Listing("sub"), (std::vector<std::string>{"LINK", "LOCKED.INP", "REAL.INP"}));
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"CHAIN.INP", "DIR.INP", "FILE.INP", "LOCKED.INP", "LOOP.INP",
                                      "NEW.INP", "PAGE.HTM", "SOURCE.LNK", "sub"}));
}

// A pipe of the target's name is replaced without being opened: a run never
// waits for a reader that is not there, and none would get the page. The
// copy runs on a thread of its own; should it wait in the pipe's open after
// all, a reader is attached after two seconds so that the test ends, and the
// test fails.
TEST(CarryOut, ReplacesAPipeWithoutOpeningIt) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "seite");
  ASSERT_EQ(mkfifo("FELDKORB.INP", 0666), 0);
  const int unused = open("FELDKORB.INP", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(unused, 0);
  close(unused);
  std::promise<bool> copied;
  std::future<bool> result = copied.get_future();
  std::thread copy([&] {
    std::string message;
    copied.set_value(CarryOut({"page.htm", "feldkorb.inp", true}, message));
  });
  const bool inTime = result.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  int reader = -1;
  if (!inTime) reader = open("FELDKORB.INP", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  copy.join();
  if (reader >= 0) close(reader);
  EXPECT_TRUE(inTime) << "the copy waited in the pipe";
  EXPECT_TRUE(result.get());
  EXPECT_TRUE(S_ISREG(EntryOf("FELDKORB.INP").st_mode));
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "seite");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
}

// A device of the target's name is replaced, never written: the null device
// is made where that is allowed (as root), as a stand-in that is safe.
TEST(CarryOut, ReplacesADeviceWithoutWritingIt) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "seite");
  if (mknod("FELDKORB.INP", S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device can be made here (not root)";
  }
  std::string message;
  EXPECT_TRUE(CarryOut({"page.htm", "feldkorb.inp", true}, message)) << message;
  EXPECT_TRUE(S_ISREG(EntryOf("FELDKORB.INP").st_mode));
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "seite");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
}

// A directory of the target's name is refused and left as it was.
TEST(CarryOut, RefusesADirectoryAsTheTarget) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "seite");
  ASSERT_EQ(mkdir("FELDKORB.INP", 0755), 0);
  std::string message;
  EXPECT_FALSE(CarryOut({"page.htm", "feldkorb.inp", true}, message));
  EXPECT_EQ(message, "Zieldatei kann nicht angelegt werden - feldkorb.inp");
  EXPECT_TRUE(std::filesystem::is_directory("FELDKORB.INP"));
  EXPECT_EQ(Listing("FELDKORB.INP"), std::vector<std::string>{});
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
}

// The spelling as written wins among entries that differ only in case, then
// the upper-cased one, for the source and for the target alike.
TEST(CarryOut, TheSpellingAsWrittenWins) {
  WorkDir dir;
  dir.Write("page.html", "klein");
  dir.Write("PAGE.HTML", "gross");
  dir.Write("Page.Html", "gemischt");
  dir.Write("Out.Inp", "alt");
  const std::vector<std::pair<std::string, std::string>> cases = {{"page.html", "klein"},
                                                                  {"PAGE.HTML", "gross"},
                                                                  {"Page.Html", "gemischt"},
                                                                  {"pAGE.HTML", "gross"}};
  for (const auto& [source, copied] : cases) {
    std::string message;
    EXPECT_TRUE(CarryOut({source, "out.inp", true}, message)) << message;
    EXPECT_EQ(dir.Read("Out.Inp"), copied) << source;
  }
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"Out.Inp", "PAGE.HTML", "Page.Html", "page.html"}));
}

// Size and blocks of a file.
struct stat StatusOf(const std::string& name) {
  struct stat status = {};
  stat(name.c_str(), &status);
  return status;
}

// A page with holes is copied with its holes, as cp copies it: the same
// bytes, about as few blocks. Stretches of data at the start, inside and at
// the end, and a hole at the end.
TEST(CarryOut, KeepsTheHolesOfASparsePage) {
  WorkDir dir;
  constexpr off_t kSize = 16 << 20;
  const std::vector<std::pair<off_t, std::string>> stretches = {
      {0, "<input name=\"a\">\r\n"},
      {(4 << 20) + 5, std::string(100000, 'x')},
      {kSize - 70000, std::string(70000, 'y')}};
  for (const off_t end : {kSize, kSize + (8 << 20)}) {
    const int fd = open("SPARSE.HTM", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (const auto& [at, bytes] : stretches) {
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    }
    ASSERT_EQ(ftruncate(fd, end), 0);
    close(fd);
    const struct stat source = StatusOf("SPARSE.HTM");
    if (source.st_blocks * 512 >= source.st_size) GTEST_SKIP() << "this file system has no holes";
    std::string message;
    ASSERT_TRUE(CarryOut({"sparse.htm", "feldkorb.inp", true}, message)) << message;
    const struct stat copy = StatusOf("FELDKORB.INP");
    EXPECT_EQ(copy.st_size, end);
    EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << "the holes were written out";
    EXPECT_TRUE(dir.Read("FELDKORB.INP") == dir.Read("SPARSE.HTM")) << "the bytes differ";
  }
  // All hole.
  ASSERT_EQ(truncate("SPARSE.HTM", 0), 0);
  ASSERT_EQ(truncate("SPARSE.HTM", kSize), 0);
  std::string message;
  ASSERT_TRUE(CarryOut({"sparse.htm", "feldkorb.inp", true}, message)) << message;
  EXPECT_EQ(StatusOf("FELDKORB.INP").st_size, kSize);
  EXPECT_LE(StatusOf("FELDKORB.INP").st_blocks, 64);
  EXPECT_TRUE(dir.Read("FELDKORB.INP") == std::string(kSize, '\0'));
}

// A source that opens but cannot be read, and a target in a folder that is
// not there: the old copy stays and no file of the copy is left.
TEST(CarryOut, AFailedCopyLeavesTheOldCopyAndNoOtherFile) {
  WorkDir dir;
  dir.Write("PAGE.HTM", "neu");
  dir.Write("FELDKORB.INP", "alte Kopie");
  std::string message;
  EXPECT_FALSE(CarryOut({"/proc/self/mem", "feldkorb.inp", true}, message));
  EXPECT_EQ(message, "Fehler beim Kopieren - /proc/self/mem");
  EXPECT_FALSE(CarryOut({"page.htm", "none/feldkorb.inp", true}, message));
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "alte Kopie");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
}

// What a run's watch of the copy saw, for the tests of CarryOutForRun.
struct Watched {
  int asked = 0;              // goOn calls
  int stopAfter = -1;         // goOn says no from this call on; -1 never
  bool placedBefore = false;  // beforePlace ran
  std::string targetThen;     // the target as beforePlace found it
  std::vector<std::string> namesThen;
};
Watched watched;

bool CountedGoOn() { return watched.stopAfter < 0 || ++watched.asked <= watched.stopAfter; }
void NoteBeforePlace() {
  watched.placedBefore = true;
  std::ifstream target("FELDKORB.INP", std::ios::binary);
  watched.targetThen.assign(std::istreambuf_iterator<char>(target), {});
  watched.namesThen = Listing();
}

std::string ReadAll(int fd) {
  std::string bytes;
  char block[4096];
  for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) bytes.append(block, got);
  return bytes;
}

// In a run, the copy is complete before the run is told (beforePlace), while
// the old copy still stands; then it is put in place and given to the run
// open from its start, so the run reads the file made, not a name: a file
// renamed over the name afterwards is not what it reads.
TEST(CarryOutForRun, TellsTheRunBeforeThePlaceAndGivesItTheFileMade) {
  WorkDir dir;
  const std::string page = std::string(200000, 'p') + "\r\n";
  dir.Write("PAGE.HTM", page);
  dir.Write("FELDKORB.INP", "alte Kopie");
  watched = {};
  const RunCopy copy =
      CarryOutForRun({"page.htm", "feldkorb.inp", true}, {CountedGoOn, NoteBeforePlace});
  ASSERT_EQ(copy.outcome, RunCopy::Outcome::kDone) << copy.message;
  EXPECT_TRUE(watched.placedBefore);
  EXPECT_EQ(watched.targetThen, "alte Kopie");
  ASSERT_EQ(watched.namesThen.size(), 3u);
  EXPECT_EQ(watched.namesThen[0].rfind(".feldkorb-", 0), 0u) << watched.namesThen[0];
  EXPECT_EQ(copy.target, "FELDKORB.INP");
  ASSERT_GE(copy.fd, 0);
  dir.Write("OTHER", "untergeschoben");
  ASSERT_EQ(rename("OTHER", "FELDKORB.INP"), 0);
  EXPECT_TRUE(ReadAll(copy.fd) == page);
  close(copy.fd);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM"}));
}

// A copy onto itself makes nothing and tells the run nothing before a place:
// the run reads the working file as it stands.
TEST(CarryOutForRun, ACopyOntoItselfGivesTheRunTheFileItself) {
  WorkDir dir;
  dir.Write("FELDKORB.INP", "bleibt");
  watched = {};
  const RunCopy copy =
      CarryOutForRun({"feldkorb.inp", "feldkorb.inp", true}, {CountedGoOn, NoteBeforePlace});
  ASSERT_EQ(copy.outcome, RunCopy::Outcome::kDone) << copy.message;
  EXPECT_FALSE(watched.placedBefore);
  ASSERT_GE(copy.fd, 0);
  EXPECT_EQ(ReadAll(copy.fd), "bleibt");
  close(copy.fd);
}

// The run says no during the copy (a request to end it): the copy stops, its
// file is gone, the old copy stands and nothing was made ready for a place.
// A FIFO whose writer has written a part and then holds still is waited for
// with the run asked again and again; a regular page between its pieces.
TEST(CarryOutForRun, StopsWhenTheRunSaysNoAndLeavesTheOldCopy) {
  WorkDir dir;
  dir.Write("FELDKORB.INP", "alte Kopie");
  ASSERT_EQ(mkfifo("PIPE.HTM", 0644), 0);
  const int pipe = open("PIPE.HTM", O_RDWR | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  ASSERT_EQ(write(pipe, "teil", 4), 4);
  watched = {};
  watched.stopAfter = 5;  // a few slices of waiting, then no
  const auto start = std::chrono::steady_clock::now();
  RunCopy copy = CarryOutForRun({"pipe.htm", "feldkorb.inp", true}, {CountedGoOn, NoteBeforePlace});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(pipe);
  EXPECT_EQ(copy.outcome, RunCopy::Outcome::kStopped);
  EXPECT_EQ(copy.fd, -1);
  EXPECT_GT(watched.asked, 5);
  EXPECT_FALSE(watched.placedBefore);
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "alte Kopie");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PIPE.HTM"}));

  dir.Write("PAGE.HTM", std::string(1 << 20, 'x'));
  watched = {};
  watched.stopAfter = 0;
  copy = CarryOutForRun({"page.htm", "feldkorb.inp", true}, {CountedGoOn, NoteBeforePlace});
  EXPECT_EQ(copy.outcome, RunCopy::Outcome::kStopped);
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "alte Kopie");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PAGE.HTM", "PIPE.HTM"}));
}

// Bytes that come to a regular page while it is copied are copied too, with
// or without holes: the copy ends where a read finds nothing more, not at
// the size that the page had when it was opened.
int appended = 0;
bool AppendWhileCopying() {
  if (appended < 3) {
    const int page = open("PAGE.HTM", O_WRONLY | O_APPEND | O_CLOEXEC);
    if (page < 0 || write(page, "mehr\r\n", 6) != 6) return false;
    close(page);
    ++appended;
  }
  return true;
}

TEST(CarryOutForRun, BytesAddedToThePageDuringTheCopyAreCopiedToo) {
  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "with a hole" : "without holes");
    WorkDir dir;
    std::string page(100000, 'p');
    dir.Write("PAGE.HTM", page);
    if (sparse) {
      page.resize(1 << 20, '\0');
      ASSERT_EQ(truncate("PAGE.HTM", 1 << 20), 0);
    }
    appended = 0;
    const RunCopy copy =
        CarryOutForRun({"page.htm", "feldkorb.inp", true}, {AppendWhileCopying, nullptr});
    ASSERT_EQ(copy.outcome, RunCopy::Outcome::kDone) << copy.message;
    EXPECT_EQ(appended, 3);
    const std::string expected = page + "mehr\r\nmehr\r\nmehr\r\n";
    EXPECT_TRUE(ReadAll(copy.fd) == expected);
    close(copy.fd);
    EXPECT_TRUE(dir.Read("FELDKORB.INP") == expected);
  }
}

// A FIFO that no writer has opened yet is waited for, not taken as an empty
// page; its writer's end is the end of the copy.
TEST(CarryOutForRun, WaitsForTheWriterOfAFifo) {
  WorkDir dir;
  ASSERT_EQ(mkfifo("PIPE.HTM", 0644), 0);
  watched = {};
  watched.stopAfter = 1000000;
  std::promise<RunCopy> copied;
  std::future<RunCopy> result = copied.get_future();
  std::thread copy([&] {
    copied.set_value(CarryOutForRun({"pipe.htm", "feldkorb.inp", true}, {CountedGoOn, nullptr}));
  });
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the copy did not wait for a writer";
  const int writer = open("PIPE.HTM", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "seite\r\n", 7), 7);
  close(writer);
  copy.join();
  const RunCopy done = result.get();
  ASSERT_EQ(done.outcome, RunCopy::Outcome::kDone) << done.message;
  EXPECT_EQ(ReadAll(done.fd), "seite\r\n");
  close(done.fd);
  EXPECT_GT(watched.asked, 2) << "the run was not asked while the copy waited";
}

// A signal that ends a process and that the run leaves at its default
// (SIGUSR1) ends it during the copy as it would, with the copy's file gone;
// the run's own handlers stay its own and are never replaced.
TEST(CarryOutForRun, TakesOnlyTheSignalsLeftAtTheirDefault) {
  WorkDir dir;
  dir.Write("FELDKORB.INP", "alte Kopie");
  ASSERT_EQ(mkfifo("PIPE.HTM", 0644), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction own = {};
    own.sa_handler = [](int) {};
    sigaction(SIGTERM, &own, nullptr);
    signal(SIGUSR1, SIG_DFL);
    const int pipe = open("PIPE.HTM", O_RDWR | O_CLOEXEC);
    if (write(pipe, "teil", 4) != 4) _exit(3);
    // The run's handler is asked for SIGTERM: the copy goes on through it.
    watched = {};
    watched.stopAfter = 1000000;
    CarryOutForRun({"pipe.htm", "feldkorb.inp", true}, {[] {
                                                          struct sigaction now;
                                                          sigaction(SIGTERM, nullptr, &now);
                                                          if (now.sa_handler == SIG_DFL) _exit(4);
                                                          return true;
                                                        },
                                                        nullptr});
    _exit(5);
  }
  // The copy is under way once its file is there.
  bool underWay = false;
  for (int i = 0; i < 2000 && !underWay; ++i) {
    for (const auto& name : Listing()) underWay = underWay || name.rfind(".feldkorb-", 0) == 0;
    if (!underWay) usleep(5000);
  }
  EXPECT_TRUE(underWay) << "no copy under way";
  kill(child, SIGTERM);
  usleep(100 * 1000);
  kill(child, SIGUSR1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << status;
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "alte Kopie");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FELDKORB.INP", "PIPE.HTM"}));
}

TEST(InterpreterMain, RefusesAnythingElseWithAFailureStatus) {
  WorkDir dir;
  dir.Write("A.HTM", "x");
  const char* good[] = {"command", "/C", "copy \"a.htm\" feldkorb.inp /y >nul"};
  EXPECT_EQ(InterpreterMain(3, good), 0);
  EXPECT_EQ(dir.Read("FELDKORB.INP"), "x");
  const char* missing[] = {"command", "/C", "copy \"none.htm\" feldkorb.inp /y >nul"};
  EXPECT_EQ(InterpreterMain(3, missing), 1);
  const char* unknown[] = {"command", "/C", "del a.htm"};
  EXPECT_EQ(InterpreterMain(3, unknown), 2);
  const char* noSwitch[] = {"command", "copy a.htm b.htm"};
  EXPECT_EQ(InterpreterMain(2, noSwitch), 2);
  EXPECT_EQ(dir.Read("A.HTM"), "x");
}

}  // namespace
}  // namespace feldkorb
