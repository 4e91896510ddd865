#include "frame/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::WorkDir;

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Page.html", "BOTH.HTM", "both.htm", "Both.Htm", "pAir.txt",
                             "Pair.txt", "UPPER.TXT", "Upper.txt", "link.txt"}) {
      dir_.Write(name, "");
    }
    mkdir((dir_.path() + "/Sub").c_str(), 0755);
    mkdir((dir_.path() + "/SUB").c_str(), 0755);
    mkdir((dir_.path() + "/Lone").c_str(), 0755);
    ASSERT_EQ(symlink("nowhere", (dir_.path() + "/LINK.TXT").c_str()), 0);
    dir_.Write("Sub/Inner.Htm", "");
    dir_.Write("SUB/INNER.HTM", "");
    dir_.Write("Lone/Inner.Htm", "");
  }
  WorkDir dir_;
};

TEST_F(NamesTest, TheTypedSpellingWinsThenTheUpperCasedOneThenTheFirstInByteOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"page.html", "Page.html"},
      {"PAGE.HTML", "Page.html"},
      {"both.htm", "both.htm"},  // as typed
      {"Both.Htm", "Both.Htm"},
      {"BOTH.HTM", "BOTH.HTM"},
      {"bOTH.htm", "BOTH.HTM"},    // else the upper-cased spelling
      {"upper.txt", "UPPER.TXT"},  // before an entry first in byte order
      {"pair.txt", "Pair.txt"},    // else the first in byte order
      {"PAIR.TXT", "Pair.txt"},
      {"Link.txt", "LINK.TXT"},  // an entry, though its link leads nowhere
      {"link.txt", "link.txt"},
      {"new.txt", "NEW.TXT"},  // a new file gets the upper-cased name
      {"New.Txt", "NEW.TXT"},
      {"sub/inner.htm", "SUB/INNER.HTM"},
      {"Sub/inner.htm", "Sub/Inner.Htm"},
      {"Sub/Inner.Htm", "Sub/Inner.Htm"},
      {"./sub/../page.html", "./SUB/../Page.html"},
      {dir_.path() + "/Sub/INNER.HTM", dir_.path() + "/Sub/Inner.Htm"},
      {"nodir/x.txt", "NODIR/X.TXT"},
      {"\xe4.txt", "\xe4.TXT"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(ResolveName(name), expected) << name;
}

// Within a snapshot every name resolves as it does alone, from one read of
// each directory: an entry that comes later is not among the entries read,
// and one that went since is not taken.
TEST_F(NamesTest, ASnapshotResolvesFromOneReadOfEachDirectory) {
  const DirectorySnapshot snapshot;
  EXPECT_EQ(ResolveName("pair.txt"), "Pair.txt");
  EXPECT_EQ(ResolveName("Sub/inner.htm"), "Sub/Inner.Htm");
  dir_.Write("later.txt", "");
  EXPECT_EQ(ResolveName("LATER.txt"), "LATER.TXT");
  ASSERT_EQ(unlink((dir_.path() + "/Pair.txt").c_str()), 0);
  EXPECT_EQ(ResolveName("PAIR.TXT"), "pAir.txt");
  EXPECT_EQ(FullName("x.txt"), dir_.path() + "/x.txt");
  EXPECT_EQ(FullName("/x.txt"), "/x.txt");
}

// The name taken is told only where it is not spelled as typed and could
// have been another entry.
TEST_F(NamesTest, TellsTheEntryTakenAmongTwinsNotSpelledAsTyped) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"both.htm", "both.htm", false},    // spelled as typed
      {"page.html", "Page.html", false},  // one entry only
      {"new.txt", "NEW.TXT", false},      // none
      {"bOTH.htm", "BOTH.HTM", true},
      {"upper.txt", "UPPER.TXT", true},
      {"pair.txt", "Pair.txt", true},
      {"sub/inner.htm", "SUB/INNER.HTM", true},  // the folder has a twin
      {"Sub/inner.htm", "Sub/Inner.Htm", false},
      {"lone/inner.htm", "Lone/Inner.Htm", false},
      {"link.TXT", "LINK.TXT", true},
  };
  for (const auto& [name, path, amongTwins] : cases) {
    const ResolvedName resolved = ResolveAmongTwins(name);
    EXPECT_EQ(resolved.path, path) << name;
    EXPECT_EQ(resolved.amongTwins, amongTwins) << name;
    EXPECT_EQ(resolved.found, name != "new.txt") << name;
    EXPECT_EQ(ResolveName(name), path) << name;
  }
}

// The look that comes with a resolution is the look at the entry resolved,
// a link not followed, or the error of the path: whoever acts on it acts on
// the entry named, found with a look of its own where it is there as typed.
TEST_F(NamesTest, TheLookThatComesWithAResolutionIsAtTheEntryResolved) {
  struct Case {
    std::string name, path;
    int error;  // 0: there
  };
  const std::vector<Case> cases = {
      {"page.html", "Page.html", 0},
      {"both.htm", "both.htm", 0},
      {"bOTH.htm", "BOTH.HTM", 0},
      {"pair.txt", "Pair.txt", 0},
      {"Link.txt", "LINK.TXT", 0},
      {"Sub/Inner.Htm", "Sub/Inner.Htm", 0},
      {"sub/inner.htm", "SUB/INNER.HTM", 0},
      {"./Sub/../Page.html", "./Sub/../Page.html", 0},
      {dir_.path() + "/Sub/Inner.Htm", dir_.path() + "/Sub/Inner.Htm", 0},
      {dir_.path() + "/sub/Inner.Htm", dir_.path() + "/SUB/INNER.HTM", 0},
      {"new.txt", "NEW.TXT", ENOENT},
      {"nodir/x.txt", "NODIR/X.TXT", ENOENT},
      {"Page.html/x", "Page.html/X", ENOTDIR},
  };
  for (const Case& c : cases) {
    const ResolvedName resolved = ResolveEntry(c.name);
    EXPECT_EQ(resolved.path, c.path) << c.name;
    EXPECT_EQ(resolved.path, ResolveName(c.name)) << c.name;
    EXPECT_EQ(resolved.found, c.error == 0) << c.name;
    ASSERT_TRUE(resolved.entry.looked) << c.name;
    EXPECT_EQ(resolved.entry.error, c.error) << c.name;
    if (c.error != 0) continue;
    struct stat entry;
    ASSERT_EQ(lstat(c.path.c_str(), &entry), 0) << c.path;
    EXPECT_EQ(resolved.entry.status.st_ino, entry.st_ino) << c.name;
    EXPECT_EQ(resolved.entry.status.st_mode, entry.st_mode) << c.name;
    EXPECT_EQ(ResolveAmongTwins(c.name).entry.status.st_ino, entry.st_ino) << c.name;
  }
  EXPECT_TRUE(S_ISLNK(ResolveEntry("link.TXT").entry.status.st_mode));
}

// Another user's twin never stands in for the user's own entry, whatever
// its spelling: the upper-cased one or the first in byte order.
TEST_F(NamesTest, TheUsersOwnTwinWinsOverAnotherUsersWhereNoneIsSpelledAsTyped) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t kOther = 65534;
  for (const char* name : {"UPPER.TXT", "Pair.txt", "Sub/Inner.Htm"}) {
    ASSERT_EQ(lchown((dir_.path() + "/" + name).c_str(), kOther, kOther), 0) << name;
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"upper.txt", "Upper.txt"},  // the own one, not the upper-cased one
      {"pair.txt", "pAir.txt"},    // the own one, not the first in byte order
      {"bOTH.htm", "BOTH.HTM"},    // all own: as before
      {"SUB/inner.htm", "SUB/INNER.HTM"},
      {"Sub/inner.htm", "Sub/Inner.Htm"},  // another user's, but the only one
  };
  for (const auto& [name, path] : cases) {
    EXPECT_EQ(ResolveName(name), path) << name;
    EXPECT_EQ(ResolveAmongTwins(name).path, path) << name;
  }
  // Within a snapshot too, where the listing is an earlier one.
  const DirectorySnapshot snapshot;
  EXPECT_EQ(ResolveName("PAIR.TXT"), "pAir.txt");
  EXPECT_EQ(ResolveName("upper.TXT"), "Upper.txt");
}

}  // namespace
}  // namespace feldkorb
