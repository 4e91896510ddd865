#include "frame/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/test_support.h"

namespace feldkorb {
namespace {

using testing::WorkDir;

TEST(ResolveName, MatchesEntriesWithoutRegardToCase) {
  WorkDir dir;
  for (const char* name : {"Page.html", "BOTH.HTM", "both.htm", "pAir.txt", "Pair.txt"}) {
    dir.Write(name, "");
  }
  mkdir((dir.path() + "/Sub").c_str(), 0755);
  ASSERT_EQ(symlink("nowhere", (dir.path() + "/LINK.TXT").c_str()), 0);
  dir.Write("link.txt", "");
  dir.Write("Sub/Inner.Htm", "");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"page.html", "Page.html"},
      {"PAGE.HTML", "Page.html"},
      {"both.htm", "BOTH.HTM"},  // the exact upper-case spelling wins
      {"pair.txt", "Pair.txt"},  // else the first in byte order
      {"Link.txt", "LINK.TXT"},  // an entry, though its link leads nowhere
      {"new.txt", "NEW.TXT"},    // a new file gets the upper-cased name
      {"sub/inner.htm", "Sub/Inner.Htm"},
      {"./sub/../page.html", "./Sub/../Page.html"},
      {dir.path() + "/SUB/INNER.HTM", dir.path() + "/Sub/Inner.Htm"},
      {"nodir/x.txt", "NODIR/X.TXT"},
      {"\xe4.txt", "\xe4.TXT"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(ResolveName(name), expected) << name;
}

}  // namespace
}  // namespace feldkorb
