// The fast scan against its reference twin: the same status, console text,
// hint and output files on the seed pages of the fuzzer, the example pages,
// generated pages of every shape, and pages that reach the store's limits
// byte by byte.
#include "scanner/reference.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
  // `split`: line ends also fall inside the patterns that the steps look for
  // (drawn apart from the page, which stays the one of the seed otherwise).
  explicit PageMaker(std::uint64_t seed, bool split = false)
      : random_(seed), splits_(seed ^ 0x5EED5EED5EEDull), split_(split) {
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
    if (split_) SplitPatterns();
    return page_;
  }

 private:
  void End() { page_ += random_.Pick(ends_); }

  // Line ends, with blanks that the trimming takes, inside the start and
  // end patterns and the words that the values are cut at, and between the
  // words of a pattern: a tag spread over lines, as the finder joins it
  // (without the blanks) while it is pending, and misses it otherwise.
  void SplitPatterns() {
    static const std::vector<std::string_view> kPatterns = {"<input name",
                                                            "<textarea name",
                                                            "<select name",
                                                            "<select multiple name",
                                                            " name",
                                                            "value=",
                                                            "<option selected>",
                                                            "</select>",
                                                            ">",
                                                            "<"};
    std::string folded = page_;
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    std::vector<std::size_t> cuts;
    for (const std::string_view pattern : kPatterns) {
      for (std::size_t at = folded.find(pattern); at != std::string::npos;
           at = folded.find(pattern, at + 1)) {
        if (!splits_.OneIn(4)) continue;
        const int size = static_cast<int>(pattern.size());
        const std::size_t blank = pattern.find(' ', 1);
        if (size == 1) {
          cuts.push_back(at + static_cast<std::size_t>(splits_.Below(2)));
        } else if (blank != std::string_view::npos && splits_.OneIn(2)) {
          cuts.push_back(at + blank + static_cast<std::size_t>(splits_.Below(2)));
        } else {
          cuts.push_back(at + 1 + static_cast<std::size_t>(splits_.Below(size - 1)));
        }
      }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    static const std::vector<std::string> kBlanks = {"", "", " ", "\t", "  "};
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
      const std::string end = splits_.OneIn(3) ? splits_.Pick(ends_) : std::string("\r\n");
      page_.insert(*cut, splits_.Pick(kBlanks) + end + splits_.Pick(kBlanks));
    }
  }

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
  Random splits_;
  bool split_;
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

  // Where the stretch begins on the page.
  std::size_t StretchAt() const { return prefix_.size(); }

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

// Generated pages whose tags are spread over lines inside their patterns.
// A larger run's FELDKORB_REFERENCE_PAGES gives a fifth as many a shard
// here: each costs the twin about five of the others.
constexpr int kSplitShards = 4;
constexpr int kSplitPagesPerShard = 60;

class SplitPages : public ScanDir, public ::testing::WithParamInterface<int> {};

TEST_P(SplitPages, ScanAlike) {
  const char* pages = std::getenv("FELDKORB_REFERENCE_PAGES");
  const int count = pages && *pages ? std::max(std::atoi(pages) / 5, 1) : kSplitPagesPerShard;
  const std::uint64_t first = static_cast<std::uint64_t>(GetParam()) * 1000000 + 700000;
  int differing = 0;
  for (int i = 0; i < count && differing < 5; ++i) {
    const std::uint64_t seed = first + static_cast<std::uint64_t>(i);
    const std::string page = PageMaker(seed, true).Page();
    const std::string difference = Compare(page);
    if (!difference.empty()) {
      ++differing;
      ADD_FAILURE() << "split page of seed " << seed << " (" << page.size()
                    << " bytes): " << difference;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, SplitPages, ::testing::Range(0, kSplitShards));

// Generated pages, split ones among them, one after the other up to 200 KB,
// so that tags of every shape lie across the 64 KiB pieces; whatever one
// leaves pending is ended before the next, which could otherwise not grow
// past the store. A larger run's FELDKORB_REFERENCE_PAGES gives a
// thousandth as many a shard here.
constexpr int kLongShards = 2;
constexpr int kLongPagesPerShard = 2;

class LongPages : public ScanDir, public ::testing::WithParamInterface<int> {};

TEST_P(LongPages, ScanAlikeAcrossThePieces) {
  const char* pages = std::getenv("FELDKORB_REFERENCE_PAGES");
  const int count = pages && *pages ? std::max(std::atoi(pages) / 1000, 1) : kLongPagesPerShard;
  std::map<int, int> statuses;
  int differing = 0;
  for (int i = 0; i < count && differing < 5; ++i) {
    const std::uint64_t seed =
        static_cast<std::uint64_t>(GetParam()) * 1000000 + 800000 + static_cast<std::uint64_t>(i);
    std::string page;
    for (std::uint64_t part = 0; page.size() < 200000; ++part) {
      std::string piece = PageMaker(seed * 1000 + part, part % 2 == 1).Page();
      piece.erase(std::remove(piece.begin(), piece.end(), '\x1a'), piece.end());
      page += piece + "\r\n></textarea></select>\r\n";
    }
    const Comparison comparison = CompareWithStatus(page);
    ++statuses[comparison.status];
    if (!comparison.difference.empty()) {
      ++differing;
      ADD_FAILURE() << "long page of seed " << seed << " (" << page.size()
                    << " bytes): " << comparison.difference;
    }
  }
  std::string seen;
  for (const auto& [status, pages] : statuses) {
    seen += " " + std::to_string(pages) + " x " + std::to_string(status);
  }
  std::printf("statuses:%s\n", seen.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shards, LongPages, ::testing::Range(0, kLongShards));

// Offsets where a scan's reading changes its way: the 64 KiB pieces in which
// the fast scan takes the file, and the 512-byte blocks in which the twin
// reads it, among them those on either side of the first piece's end.
const std::vector<int> kBoundaries = {512, 1024, 1536, 65024, 65536, 66048, 131072, 196608};

// `length` bytes of lines that leave the finder idle, from offset `at` of the
// page on: short plain lines, or (`nul`) past the page's first 1024 bytes,
// whose first block tells what kind of page it is, lines of NUL bytes, which
// both scans drop fast; at most two blanks or NULs where a line does not fit.
std::string IdleLines(int at, int length, bool nul) {
  std::string lines;
  lines.reserve(static_cast<std::size_t>(std::max(length, 0)));
  Random random(static_cast<std::uint64_t>(std::max(length, 0)) + 17);
  while (static_cast<int>(lines.size()) < length) {
    const int left = length - static_cast<int>(lines.size());
    const bool nuls = nul && at + static_cast<int>(lines.size()) >= 1024;
    if (left < 3) {
      lines.append(static_cast<std::size_t>(left), nuls ? '\0' : ' ');
      break;
    }
    const int line = std::min(left - 2, 1 + random.Below(nuls ? 4000 : 200));
    lines.append(static_cast<std::size_t>(line), nuls ? '\0' : 'x');
    lines += "\r\n";
  }
  return lines;
}

// What is put astride a boundary: `piece` lies between `before` and `after`
// on the page, and the page is laid out so that the boundary falls `cut`
// bytes into the piece.
struct Straddle {
  std::string before, piece, after;
};

// Families of pages, each a generated head, a filler, a context (the lines
// that set the finder's state: idle, a tag pending, a generated page, lines
// of LF alone), one straddled thing (a pattern, a line end, a NUL stretch, a
// 1Ah) and a generated tail; a page of the family is given by the boundary
// and the cut. A cut past the piece's end puts the piece into the last 16
// bytes before the boundary, where the fast scan stops going 16 bytes at a
// time.
class BoundaryFamily {
 public:
  // 14 patterns, 8 line ends, 8 NUL stretches, the 1Ah.
  static constexpr int kFeatures = 31;
  static constexpr int kContexts = 5;

  BoundaryFamily(int feature, int context, std::uint64_t seed) : random_(seed) {
    PageMaker head(seed * 5 + 1), tail(seed * 5 + 2), middle(seed * 5 + 3);
    // Whatever the head leaves pending ends before the filler, and nothing
    // of it is lost to a 1Ah.
    head_ = WithoutCtrlZ(head.Page()) + "\r\n></textarea></select>\r\n";
    nulFiller_ = !random_.OneIn(4);
    context_ = Context(context, middle);
    straddle_ = Feature(feature);
    tail_ = "\r\n></textarea></select>\r\n" + tail.Page();
  }

  // The largest cut that still puts some of the piece before the boundary's
  // last 16 bytes; cuts from -2 on reach it.
  int LastCut() const { return static_cast<int>(straddle_.piece.size()) + 17; }
  const std::string& Piece() const { return straddle_.piece; }

  std::string Page(int boundary, int cut) const {
    const std::string lead = context_ + straddle_.before;  // right before the piece
    const int room = boundary - cut - static_cast<int>(lead.size());
    std::string page;
    if (room >= static_cast<int>(head_.size())) {
      page = head_ +
             IdleLines(static_cast<int>(head_.size()), room - static_cast<int>(head_.size()),
                       nulFiller_) +
             lead;
    } else if (room >= 0) {  // no room for the head
      page = IdleLines(0, room, nulFiller_) + lead;
    } else {  // nor for all of the context
      page = lead.substr(static_cast<std::size_t>(-room));
    }
    return page + straddle_.piece + straddle_.after + tail_;
  }

 private:
  static std::string WithoutCtrlZ(std::string page) {
    page.erase(std::remove(page.begin(), page.end(), '\x1a'), page.end());
    return page;
  }

  std::string Cased(std::string_view text) {
    std::string cased(text);
    const int how = random_.Below(3);
    for (char& c : cased) {
      if (c >= 'a' && c <= 'z' && (how == 1 || (how == 2 && random_.OneIn(2)))) {
        c = static_cast<char>(c - 32);
      }
    }
    return cased;
  }

  std::string Lines(int bytes, std::string_view fill, std::string_view end) {
    std::string lines;
    while (static_cast<int>(lines.size()) < bytes) {
      const int length = random_.OneIn(8) ? 240 + random_.Below(30) : random_.Below(60);
      for (int i = 0; i < length; ++i) lines += fill[static_cast<std::size_t>(i) % fill.size()];
      lines += end;
    }
    return lines;
  }

  std::string Context(int context, PageMaker& middle) {
    const int bytes = random_.Below(3000);
    switch (context) {
      case 0:  // idle: plain lines and complete fields
        return Lines(bytes, "Text ", "\r\n") + "<input name=\"c\" value=\"1\">\r\n" +
               Lines(random_.Below(600), "ab ", "\r\n");
      case 1:  // a selection pending over its option lines
        return Cased("<select multiple name=\"m\" alt=\"Liste\">") + "\r\n" +
               Lines(bytes, "<option>o p</option>", "\r\n");
      case 2:  // an input pending over attribute lines
        return Cased("<input name=\"p\"") + "\r\n" + Lines(bytes, "size=3 ", "\r\n");
      case 3:  // a generated page, in whatever state it ends
        return WithoutCtrlZ(middle.Page());
      default:  // lines of LF alone, read as one line
        return Lines(bytes / 4, "<p>x", "\n") + "\r\n";
    }
  }

  // A line end, with its blanks, that splits a piece.
  std::string Split() {
    static const std::vector<std::string> kEnds = {"\r\n", "\r", "\n", " \r\n ", "\r\n\t"};
    return random_.Pick(kEnds);
  }

  // The piece of feature `feature`: a pattern (its letters in any case,
  // sometimes split by a line end inside it), a line end, a NUL stretch, a
  // 1Ah.
  Straddle Feature(int feature) {
    struct Pattern {
      const char* before;
      const char* pattern;
      const char* after;
    };
    static const std::vector<Pattern> kPatterns = {
        {"", "<input name", "=\"a\" value=\"v\">"},
        {"", "<textarea name", "=\"t\">Text</textarea>"},
        {"", "<select name", "=\"s\"><option>a</option><option selected>b</option></select>"},
        {"", "<select multiple name", "=\"m\">\r\n<option>a</option>\r\n</select>"},
        {"<input", " name", "=\"n\" alt=\"N\">"},
        {"<select name=\"s\"><option>x</option></select><input name=\"i\" ", "value=", "\"w\">"},
        {"<select name=\"s\"><option>a</option>", "<option selected>", "b</option></select>"},
        {"<select name=\"s\"><option>a</option>", "</select>", "<input name=\"z\">"},
        {"<input name=\"i\" value=\"v\"", ">", "<input name=\"j\">"},
        {"<textarea name=\"t\">a", "<", "/textarea>"},
        {"<select multiple name=\"m\">\r\n<option>a b</option>\r\n", "</select>", ""},
        {"<input name=\"k\" size=4 ", "alt=", "\"Ort\">"},
        {"<input type=\"text\" name=\"u\">", "<input name", "=\"w\">"},
        {"<select name=\"s\">\r\n", "<input name", "=\"t\">\r\n</select>"},
    };
    static const std::vector<std::string> kLineEnds = {
        "\r\n",    "\r", "\n", "\n\r", "\r\r\n", std::string("\r\0\n", 3), std::string("\n\0\r", 3),
        "\r\n\r\n"};
    static const std::vector<int> kNuls = {1, 2, 15, 16, 17, 33, 600, 5000};
    const int patterns = static_cast<int>(kPatterns.size());
    const int ends = static_cast<int>(kLineEnds.size());
    if (feature < patterns) {
      const Pattern& p = kPatterns[static_cast<std::size_t>(feature)];
      std::string piece = Cased(p.pattern);
      if (piece.size() > 1 && random_.OneIn(2)) {
        piece.insert(
            1 + static_cast<std::size_t>(random_.Below(static_cast<int>(piece.size()) - 1)),
            Split());
      }
      return {p.before, piece, p.after};
    }
    feature -= patterns;
    if (feature < ends) {
      static const std::vector<std::string> kLines = {"<input name=\"e\" value=\"v\">", "Text", "",
                                                      "<select name=\"s\">"};
      return {random_.Pick(kLines), kLineEnds[static_cast<std::size_t>(feature)],
              "<input name=\"f\">\r\n"};
    }
    feature -= ends;
    if (feature < static_cast<int>(kNuls.size())) {
      static const std::vector<std::string> kAround = {"<input name=\"g\"", "\r\n", "Text"};
      return {random_.Pick(kAround),
              std::string(static_cast<std::size_t>(kNuls[static_cast<std::size_t>(feature)]), '\0'),
              random_.Pick(kAround) + " value=\"h\">\r\n"};
    }
    static const std::vector<std::string> kBeforeEnd = {"<input name=\"y\">", "Text\r", "Text\r\n",
                                                        "<select name=\"s\">"};
    return {random_.Pick(kBeforeEnd), "\x1a", "<input name=\"never\">\r\n"};
  }

  Random random_;
  bool nulFiller_ = false;
  std::string head_, context_, tail_;
  Straddle straddle_;
};

class BoundaryPages : public ScanDir, public ::testing::WithParamInterface<int> {};

// Each straddled thing at each boundary: in the normal run one family of it
// and one cut at each boundary, in turn inside the piece, in the last 16
// bytes before the boundary, or anywhere, and at the first piece's end the
// cuts after its first byte and before its last. A larger run's
// FELDKORB_REFERENCE_FAMILIES gives a hundredth as many families of each
// (at least one), every cut of them (of a long piece, those near its ends).
TEST_P(BoundaryPages, ScanAlikeAstrideEachReadBoundary) {
  const int feature = GetParam();
  const char* families = std::getenv("FELDKORB_REFERENCE_FAMILIES");
  const bool larger = families && *families;
  const int count = larger ? std::max(std::atoi(families) / 100, 1) : 1;
  int differing = 0;
  for (int f = 0; f < count && differing < 5; ++f) {
    const std::uint64_t seed =
        900000 + static_cast<std::uint64_t>(feature) * 1000 + static_cast<std::uint64_t>(f);
    const int context = (feature + f) % BoundaryFamily::kContexts;
    const BoundaryFamily family(feature, context, seed);
    const int last = family.LastCut();
    Random pick(seed);
    for (std::size_t b = 0; b < kBoundaries.size(); ++b) {
      const int boundary = kBoundaries[b];
      std::vector<int> cuts;
      if (larger) {
        // A long piece (a NUL stretch) is cut near its two ends only.
        for (int cut = -2; cut <= last; ++cut) {
          if (cut <= 40 || cut >= last - 40) cuts.push_back(cut);
        }
      } else {
        const int inside = 1 + pick.Below(std::max(last - 17, 1));
        const int tail = last - pick.Below(17);
        const int anywhere = -2 + pick.Below(last + 3);
        const int turn = static_cast<int>(b + static_cast<std::size_t>(feature)) % 3;
        cuts = {turn == 0 ? inside : turn == 1 ? tail : anywhere};
        // Where the first piece ends: the piece's first byte, or all but
        // its last, the last ones read before it.
        if (boundary == 65536) cuts.insert(cuts.end(), {1, last - 18});
      }
      for (const int cut : cuts) {
        if (cut > boundary) continue;  // the piece would begin before the page
        const std::string page = family.Page(boundary, cut);
        const std::size_t start = static_cast<std::size_t>(boundary - cut);
        ASSERT_EQ(page.compare(start, family.Piece().size(), family.Piece()), 0)
            << "the piece is not where the boundary cuts it";
        const std::string difference = Compare(page);
        if (!difference.empty() && ++differing <= 5) {
          ADD_FAILURE() << "feature " << feature << ", context " << context << ", seed " << seed
                        << ", boundary " << boundary << ", cut " << cut << " (" << page.size()
                        << " bytes): " << difference;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Features, BoundaryPages, ::testing::Range(0, BoundaryFamily::kFeatures));

// The growing pages of the limit families behind idle lines, so that the
// stretch begins up to 30,000 bytes before offset 65536: the line or tag
// that grows to the store's limit lies across the fast scan's first piece.
// A larger run's FELDKORB_REFERENCE_FAMILIES gives a tenth as many.
constexpr int kAcrossShards = 2;
constexpr int kAcrossFamiliesPerShard = 4;

class LimitPagesAcrossThePiece : public ScanDir, public ::testing::WithParamInterface<int> {};

TEST_P(LimitPagesAcrossThePiece, ScanAlikeAroundTheByteWhereTheStatusChanges) {
  const char* families = std::getenv("FELDKORB_REFERENCE_FAMILIES");
  const int count =
      families && *families ? std::max(std::atoi(families) / 10, 1) : kAcrossFamiliesPerShard;
  int changes = 0;
  for (int f = 0; f < count; ++f) {
    const std::uint64_t seed =
        static_cast<std::uint64_t>(GetParam()) * 1000000 + 600000 + static_cast<std::uint64_t>(f);
    const LimitFamily family(seed);
    Random random(seed);
    const int idle = 65535 - random.Below(30000) - static_cast<int>(family.StretchAt());
    const std::string lines = IdleLines(0, std::max(idle, 0), true);
    auto page = [&](int n) { return lines + family.Page(n); };
    int low = 0, high = kLongest;
    const int lowStatus = Fast(page(low)).status;
    if (Fast(page(high)).status == lowStatus) continue;
    ++changes;
    while (high - low > 1) {
      const int middle = (low + high) / 2;
      (Fast(page(middle)).status == lowStatus ? low : high) = middle;
    }
    for (int n = low - 2; n <= high + 2; ++n) {
      EXPECT_EQ(Compare(page(n)), "") << "family of seed " << seed << " behind " << lines.size()
                                      << " bytes of idle lines, " << n << " bytes grown";
    }
  }
  // Most families must reach the limit, or this test would check nothing.
  EXPECT_GE(changes, count / 2);
}

INSTANTIATE_TEST_SUITE_P(Shards, LimitPagesAcrossThePiece, ::testing::Range(0, kAcrossShards));

// A page whose fields make output file `file` exactly `length` bytes long,
// ended normally, by a line too long for the store, or by a 1Ah (`ending`
// 0, 1, 2). Each field is an input on a line of its own, whose line in the
// file is its name and a fixed number of bytes; the last takes the rest.
std::string PageOfOutputLength(std::size_t file, int length, int ending, std::uint64_t seed) {
  static constexpr std::array<int, kOutputFiles.size()> kBesidesName = {16, 2, 23, 3, 11};
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
  static const std::vector<std::string> kBetween = {"", "Text", "<p>", "  ", "<a name=\"x\">"};
  const int besides = kBesidesName[file];
  Random random(seed);
  std::string page;
  for (int left = length; left >= besides;) {
    const int name = left - besides <= 60 ? left - besides : 1 + random.Below(30);
    if (random.OneIn(3)) page += random.Pick(kBetween) + "\r\n";
    page += random.OneIn(4) ? "<INPUT NAME=\"" : "<input name=\"";
    for (int i = 0; i < name; ++i) {
      page += kLetters[static_cast<std::size_t>(random.Below(static_cast<int>(kLetters.size())))];
    }
    page += "\">\r\n";
    left -= besides + name;
  }
  if (ending == 1) page += std::string(31000, 'x') + "\r\n<input name=\"late\">\r\n";
  if (ending == 2) page += "\x1a<input name=\"never\">\r\n";
  return page;
}

class OutputPages : public ScanDir, public ::testing::WithParamInterface<std::size_t> {};

// Each output file as long as a number of whole blocks, and one byte less or
// more: its last block full, or a single byte, as the channel closes.
TEST_P(OutputPages, ScanAlikeWhereAFileEndsAtABlock) {
  const std::size_t file = GetParam();
  for (const int blocks : {1, 2, 3, 8, 128}) {
    for (int off = -1; off <= 1; ++off) {
      const int length = blocks * 512 + off;
      const int ending = (blocks + off + 1) % 3;
      const std::uint64_t seed = 950000 + file * 1000 + static_cast<std::uint64_t>(length);
      const std::string page = PageOfOutputLength(file, length, ending, seed);
      const ScanOutcome fast = Fast(page);
      const std::string what =
          std::string(kOutputFiles[file]) + " of " + std::to_string(length) + " bytes";
      EXPECT_EQ(fast.files[file].size(), static_cast<std::size_t>(length)) << what;
      EXPECT_EQ(fast.status, ending == 1 ? 14 : 0) << what;
      EXPECT_EQ(Compare(page), "") << what << ", ending " << ending << ", seed " << seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, OutputPages, ::testing::Range<std::size_t>(0, kOutputFiles.size()));

}  // namespace
}  // namespace feldkorb::reference
