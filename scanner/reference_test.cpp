// The fast scan against its reference twin: the same status, console text,
// hint and output files on the seed pages of the fuzzer, the example pages,
// generated pages of every shape, and pages that reach the store's limits
// byte by byte.
#include "scanner/reference.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scanner/reference_compare.h"
#include "scanner/run.h"

namespace feldkorb::reference {
namespace {

std::string ReadSource(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Where the scans make and remove their files, hundreds of thousands of
// times: a memory file system where there is one, else the temporary folder.
std::filesystem::path ScratchRoot() {
  const char* tmp = std::getenv("TMPDIR");
  if (!(tmp && *tmp) && access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// An empty directory to scan in and a file that catches standard output.
class ScanDir : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (ScratchRoot() / "feldkorb-ref-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
    std::filesystem::current_path(path_);
    capture_ = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(capture_, 0);
  }
  void TearDown() override {
    if (capture_ >= 0) close(capture_);
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // "" when both scans agree on `page`.
  std::string Compare(std::string_view page) { return CompareScans(page, capture_).difference; }
  Comparison CompareWithStatus(std::string_view page) { return CompareScans(page, capture_); }
  ScanOutcome Fast(std::string_view page) { return ScanPage(page, RunScan, capture_); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
  int capture_ = -1;
};

using SourcePages = ScanDir;

std::vector<std::filesystem::path> PagesIn(const std::filesystem::path& folder,
                                           std::string_view extension = "") {
  std::vector<std::filesystem::path> pages;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      pages.push_back(entry.path());
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

TEST_F(SourcePages, TheFuzzCorpusScansAlike) {
  const auto pages = PagesIn(std::filesystem::path(FELDKORB_SOURCE_DIR) / "fuzz/corpus/scan");
  ASSERT_FALSE(pages.empty());
  for (const auto& page : pages) {
    EXPECT_EQ(Compare(ReadSource(page)), "") << page;
  }
}

// Caught when a page of three NUL bytes, or a short page ending in NULs,
// made the fast scan's hint that the page is no text page, and the twin had
// none: the hints are compared like everything else a user sees.
TEST_F(SourcePages, PagesOfNulAndControlBytesScanAlikeWithTheirHints) {
  const std::vector<std::string> pages = {
      std::string(3, '\0'),
      "<input name=\"a\">\r\n" + std::string(120, '\0'),
      std::string(1, '\x1A'),
      std::string("\x1F\x8B\x08\0", 4),
      std::string("\xFF\xFE<\0i\0", 6),
      std::string(600, '\x01'),
  };
  for (const std::string& page : pages) {
    EXPECT_EQ(Compare(page), "") << ::testing::PrintToString(page);
  }
}

// The example pages scan alike, and the reference gives the files that are
// kept for them, so the twin is checked against more than the fast scan.
TEST_F(SourcePages, TheExamplePagesScanAlikeAndAsExpected) {
  const std::filesystem::path source(FELDKORB_SOURCE_DIR);
  const auto pages = PagesIn(source / "examples", ".html");
  ASSERT_EQ(pages.size(), 5u);
  for (const auto& page : pages) {
    const std::string bytes = ReadSource(page);
    EXPECT_EQ(Compare(bytes), "") << page;
    const auto expected = source / "tests/expected" / page.stem();
    const int capture = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(capture, 0);
    const ScanOutcome reference = ScanPage(bytes, RunReferenceScan, capture);
    close(capture);
    EXPECT_EQ(reference.status, 0) << page;
    for (std::size_t i = 0; i < kOutputFiles.size(); ++i) {
      EXPECT_EQ(reference.files[i], ReadSource(expected / kOutputFiles[i]))
          << page << " " << kOutputFiles[i];
    }
  }
}

// A small generator that gives the same numbers everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
  template <typename T>
  const T& Pick(const std::vector<T>& choices) {
    return choices[static_cast<std::size_t>(Below(static_cast<int>(choices.size())))];
  }

 private:
  std::uint64_t state_;
};

// Generated pages: the four kinds of field tag in every spelling the steps
// tell apart, split over lines at any place, among text, blanks and long
// runs, with every kind of line end.
class PageMaker {
 public:
  explicit PageMaker(std::uint64_t seed) : random_(seed) {
    const int style = random_.Below(10);
    if (style < 5) {
      ends_ = {"\r\n"};
    } else if (style < 7) {
      ends_ = {"\n"};  // a page of LF only: one line for the scan
    } else if (style < 8) {
      ends_ = {"\r"};
    } else {
      ends_ = {"\r\n",
               "\r",
               "\n",
               "\n\r",
               "\r\r\n",
               std::string("\r\0\n", 3),
               std::string("\n\0\r", 3),
               std::string("\0", 1),
               "\r\n\r\n",
               "\n\r\n"};
    }
  }

  std::string Page() {
    const int items = 1 + random_.Below(random_.OneIn(16) ? 120 : 25);
    for (int i = 0; i < items; ++i) Item();
    if (random_.OneIn(30)) page_ += '\x1a' + Run(random_.Below(20));
    if (random_.OneIn(3)) End();
    return page_;
  }

 private:
  void End() { page_ += random_.Pick(ends_); }

  // Sometimes a line end: a tag that runs over lines, or text between tags.
  void MaybeEnd(int oneIn) {
    if (random_.OneIn(oneIn)) End();
  }

  void Blanks() {
    const int kind = random_.Below(6);
    if (kind == 0) page_ += std::string(static_cast<std::size_t>(random_.Below(4)), ' ');
    if (kind == 1) page_ += " ";
    if (kind == 2) page_ += "\t";
  }

  // Lengths at the places where the reading and the scanning change their
  // way: the short-line path, the 512-byte blocks, the search stretches.
  int Length() {
    const int choice = random_.Below(40);
    if (choice < 26) return random_.Below(12);
    if (choice < 34) return 250 + random_.Below(10);
    if (choice < 37) return 500 + random_.Below(30);
    if (choice < 39) return random_.Below(3000);
    return random_.OneIn(4) ? 6000 + random_.Below(14000) : 1000 + random_.Below(4000);
  }

  std::string Run(int length) {
    static const std::vector<std::string> kFills = {"x", " ", "ab ", "<p>", "\t", "N"};
    const std::string& fill = random_.Pick(kFills);
    std::string run;
    while (static_cast<int>(run.size()) < length) run += fill;
    run.resize(static_cast<std::size_t>(length));
    return run;
  }

  // A pattern's letters in lower, upper or mixed case.
  std::string Cased(std::string_view pattern) {
    const int how = random_.Below(4);
    std::string cased(pattern);
    for (char& c : cased) {
      const bool upper = how == 1 || (how == 2 && random_.OneIn(2));
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return cased;
  }

  std::string Word() {
    static const std::vector<std::string> kWords = {"vorname",
                                                    "Ort",
                                                    "a b",
                                                    "",
                                                    "x",
                                                    "Gr\xfc\xdf"
                                                    "e",
                                                    "e-mail",
                                                    "n\"q",
                                                    "Glas Wasser",
                                                    " Brot "};
    if (random_.OneIn(60)) return Run(Length());
    return random_.Pick(kWords);
  }

  void Name() {
    switch (random_.Below(8)) {
      case 0:
        page_ += Cased("name") + "=" + Word();
        break;
      case 1:
        page_ += Cased("name") + "='" + Word() + "'";
        break;
      case 2:
        page_ += Cased("name");
        break;
      default:
        page_ += Cased("name") + "=\"" + Word() + "\"";
    }
  }

  void Attribute() {
    static const std::vector<std::string> kWords = {"alt",   "value",    "size", "ALT",
                                                    "VALUE", "selected", "type"};
    page_ += " ";
    if (random_.OneIn(10)) page_.pop_back();
    page_ += random_.Pick(kWords);
    if (random_.OneIn(6)) return;
    page_ += "=";
    const int quoting = random_.Below(4);
    if (quoting == 0) page_ += Word();
    if (quoting == 1) page_ += "'" + Word() + "'";
    if (quoting >= 2) page_ += "\"" + Word() + (random_.OneIn(8) ? "" : "\"");
  }

  void Option() {
    static const std::vector<std::string> kStarts = {"<option>",
                                                     "<option selected>",
                                                     "<OPTION SELECTED>",
                                                     "<option value=\"1\">",
                                                     "<option",
                                                     "<Option>",
                                                     "<option selected=\"selected\">"};
    page_ += random_.Pick(kStarts);
    MaybeEnd(6);
    page_ += Word();
    if (!random_.OneIn(5)) page_ += Cased("</option>");
    MaybeEnd(3);
  }

  void FieldTag() {
    static const std::vector<std::string> kStarts = {"<input ", "<textarea ", "<select ",
                                                     "<select multiple "};
    static const std::vector<std::string> kEnds = {">", "</textarea>", "</select>", "</select>"};
    const int kind = random_.Below(4);
    page_ += Cased(kStarts[static_cast<std::size_t>(kind)]);
    if (random_.OneIn(8)) {
      page_ += "type=\"text\" ";  // name not first: not found
    }
    if (random_.OneIn(20)) page_ += " ";  // two blanks: not found either
    Name();
    const int attributes = random_.Below(4);
    for (int i = 0; i < attributes; ++i) {
      MaybeEnd(8);
      Attribute();
    }
    if (kind > 0) {
      page_ += ">";
      MaybeEnd(4);
      const int options = random_.OneIn(25) ? random_.Below(150) : random_.Below(5);
      for (int i = 0; i < options; ++i) Option();
      if (kind == 1 || random_.OneIn(4)) page_ += Word();
    }
    MaybeEnd(10);
    if (!random_.OneIn(12)) page_ += Cased(kEnds[static_cast<std::size_t>(kind)]);
  }

  void Item() {
    Blanks();
    switch (random_.Below(9)) {
      case 0:
      case 1:
      case 2:
        FieldTag();
        break;
      case 3:
        page_ += Run(Length());
        break;
      case 4: {
        static const std::vector<std::string> kText = {"<form action=\"/x\">",
                                                       "</form>",
                                                       "<a name=\"anker\">",
                                                       "<meta name=\"m\">",
                                                       "<p>Text</p>",
                                                       "name",
                                                       " name",
                                                       "<",
                                                       ">",
                                                       "</select>",
                                                       "</option>",
                                                       "<option>"};
        page_ += random_.Pick(kText);
        break;
      }
      case 5:
        Option();
        break;
      default:
        End();
    }
    Blanks();
    MaybeEnd(2);
  }

  friend class LimitFamily;
  Random random_;
  std::vector<std::string> ends_;
  std::string page_;
};

// Shards of generated pages, each a test of its own so that they run side by
// side. FELDKORB_REFERENCE_PAGES sets the pages per shard (a larger run).
constexpr int kShards = 20;
constexpr int kPagesPerShard = 5000;

int PagesPerShard() {
  const char* pages = std::getenv("FELDKORB_REFERENCE_PAGES");
  return pages && *pages ? std::atoi(pages) : kPagesPerShard;
}

class GeneratedPages : public ScanDir, public ::testing::WithParamInterface<int> {};

TEST_P(GeneratedPages, ScanAlike) {
  const int count = PagesPerShard();
  const std::uint64_t first = static_cast<std::uint64_t>(GetParam()) * 1000000;
  std::map<int, int> statuses;
  int differing = 0;
  for (int i = 0; i < count && differing < 5; ++i) {
    const std::uint64_t seed = first + static_cast<std::uint64_t>(i);
    const std::string page = PageMaker(seed).Page();
    const Comparison comparison = CompareWithStatus(page);
    ++statuses[comparison.status];
    if (!comparison.difference.empty()) {
      ++differing;
      ADD_FAILURE() << "page of seed " << seed << " (" << page.size()
                    << " bytes): " << comparison.difference;
    }
  }
  std::string seen;
  for (const auto& [status, pages] : statuses) {
    seen += " " + std::to_string(pages) + " x " + std::to_string(status);
  }
  std::printf("statuses:%s\n", seen.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedPages, ::testing::Range(0, kShards));

// Pages that grow byte by byte until the store cannot take them: a generated
// page, then a growing stretch (one long line, a tag that keeps taking lines,
// blanks to be trimmed, a page of LF only), then the rest of a page. The
// stretch is the first n bytes of an endless repetition of one unit.
class LimitFamily {
 public:
  explicit LimitFamily(std::uint64_t seed) : random_(seed) {
    PageMaker before(seed * 7 + 1), after(seed * 7 + 2);
    prefix_ = before.Page();
    suffix_ = after.Page();
    // What the stretch stands in, and what closes it again.
    static const std::vector<std::pair<std::string, std::string>> kShapes = {
        {"", ""},
        {"<input name=\"a\" value=\"", "\">"},
        {"<input name=\"a\" alt=\"", "\" size=3>"},
        {"<select multiple name=\"m\" alt=\"Liste\">\r\n", "</select>"},
        {"<select name=\"s\">", "</select>"},
        {"<textarea name=\"t\">", "</textarea>"},
        {"<INPUT NAME=", ">"},
        {"<select name=\"s\"><option selected>", "</option></select>"},
        {"<select name=\"s\" alt=\"<option selected>", "\"></select>"},
        {"<select name=\"s\" alt=\"<option>", "\"><option selected>v</select>"},
        {"<select name=\"s\" alt=\"", "\"><option>a</option></select>"},
        {"<input name=\"", "\">"},
        {"<select multiple name=\"m\" alt=\"", "\">\r\n<option>a b</option>\r\n</select>"}};
    const auto& [opening, closing] = random_.Pick(kShapes);
    prefix_ += opening;
    if (!random_.OneIn(4)) suffix_.insert(0, closing);
    static const std::vector<std::string> kUnits = {"x",
                                                    " ",
                                                    "ab ",
                                                    "<option>o p</option>",
                                                    "<option selected>w</option>",
                                                    "name=\"n\" ",
                                                    "\t",
                                                    "<OPTION>",
                                                    "\"",
                                                    "alt=x "};
    unit_ = random_.Pick(kUnits);
    // Line ends inside the stretch: none (one line grows), or every so many
    // bytes, CR LF or LF alone.
    const int ends = random_.Below(3);
    if (ends > 0) {
      const int length = 60 + random_.Below(400);
      std::string line;
      while (static_cast<int>(line.size()) < length) line += unit_;
      unit_ = line + (ends == 1 ? "\r\n" : "\n");
    }
  }

  std::string Page(int n) const {
    std::string page = prefix_;
    page.reserve(prefix_.size() + static_cast<std::size_t>(n) + suffix_.size());
    for (int done = 0; done < n;) {
      const int take = std::min(n - done, static_cast<int>(unit_.size()));
      page.append(unit_, 0, static_cast<std::size_t>(take));
      done += take;
    }
    return page + suffix_;
  }

 private:
  Random random_;
  std::string prefix_;
  std::string unit_;
  std::string suffix_;
};

constexpr int kLimitShards = 4;
constexpr int kFamiliesPerShard = 150;
constexpr int kLongest = 40000;

class LimitPages : public ScanDir, public ::testing::WithParamInterface<int> {};

// Where the fast scan's status changes as the stretch grows, found by
// halving; around that byte both scans must agree, page by page.
TEST_P(LimitPages, ScanAlikeAroundTheByteWhereTheStatusChanges) {
  const char* families = std::getenv("FELDKORB_REFERENCE_FAMILIES");
  const int count = families && *families ? std::atoi(families) : kFamiliesPerShard;
  int changes = 0;
  for (int f = 0; f < count; ++f) {
    const std::uint64_t seed =
        static_cast<std::uint64_t>(GetParam()) * 1000000 + 500000 + static_cast<std::uint64_t>(f);
    const LimitFamily family(seed);
    int low = 0, high = kLongest;
    const int lowStatus = Fast(family.Page(low)).status;
    if (Fast(family.Page(high)).status == lowStatus) continue;
    ++changes;
    while (high - low > 1) {
      const int middle = (low + high) / 2;
      (Fast(family.Page(middle)).status == lowStatus ? low : high) = middle;
    }
    for (int n = low - 2; n <= high + 2; ++n) {
      const std::string difference = Compare(family.Page(n));
      EXPECT_EQ(difference, "") << "family of seed " << seed << ", " << n << " bytes grown";
    }
  }
  // Most families must reach the limit, or this test would check nothing.
  EXPECT_GE(changes, count / 2);
  std::printf("%d of %d families changed their status\n", changes, count);
}

INSTANTIATE_TEST_SUITE_P(Shards, LimitPages, ::testing::Range(0, kLimitShards));

}  // namespace
}  // namespace feldkorb::reference
