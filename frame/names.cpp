#include "frame/names.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace feldkorb {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool IsEntry(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

struct Match {
  std::string name;
  bool amongTwins = false;  // several entries matched, none as typed
};

// What a DirectorySnapshot keeps: each directory read, and the current
// directory's path once it is known.
struct Snapshot {
  struct Listing {
    std::string directory;
    std::vector<std::string> names;
  };
  std::vector<Listing> listings;
  std::optional<std::string> workingDirectory;
};
std::optional<Snapshot> snapshot;

// The entry names of `directory`, or nothing where it cannot be read.
std::optional<std::vector<std::string>> ReadEntries(const std::string& directory) {
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (!listing) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
  closedir(listing);
  return names;
}

// The entry names of `directory` as `kept` holds them: those of an earlier
// read unless `reread` (`earlier` then tells so), else read now; nothing
// where it cannot be read.
const std::vector<std::string>* Entries(Snapshot& kept, const std::string& directory, bool reread,
                                        bool& earlier) {
  Snapshot::Listing* listing = nullptr;
  for (Snapshot::Listing& known : kept.listings) {
    if (known.directory == directory) listing = &known;
  }
  earlier = listing && !reread;
  if (earlier) return &listing->names;
  std::optional<std::vector<std::string>> names = ReadEntries(directory);
  if (!names) return nullptr;
  if (!listing) listing = &kept.listings.emplace_back(Snapshot::Listing{directory, {}});
  listing->names = std::move(*names);
  return &listing->names;
}

// The entry of `directory` that `typed` names, if any. With `countTwins`,
// the directory is read also when the upper-cased spelling is there, to see
// whether other entries match too.
std::optional<Match> MatchEntry(const std::string& directory, const std::string& typed,
                                bool countTwins) {
  // The spellings that win are found by a look-up each, without reading the
  // directory.
  if (IsEntry(directory + typed)) return Match{typed};
  const std::string upper = UpperName(typed);
  const bool upperThere = upper != typed && IsEntry(directory + upper);
  if (upperThere && !countTwins) return Match{upper};
  // Outside a snapshot, the read serves this name alone.
  Snapshot alone;
  Snapshot& kept = snapshot ? *snapshot : alone;
  for (const bool reread : {false, true}) {
    bool earlier;
    const std::vector<std::string>* names = Entries(kept, directory, reread, earlier);
    if (!names) return upperThere ? std::optional<Match>(Match{upper}) : std::nullopt;
    const std::string* first = nullptr;
    int matches = 0;
    for (const std::string& name : *names) {
      if (!SameIgnoringCase(name, typed)) continue;
      ++matches;
      if (!first || name < *first) first = &name;
    }
    if (upperThere) return Match{upper, matches > 1};
    if (!first) return std::nullopt;
    // An entry of an earlier read may have gone since.
    if (!earlier || IsEntry(directory + *first)) return Match{*first, matches > 1};
  }
  return std::nullopt;
}

std::string Resolve(std::string_view name, bool countTwins, bool& amongTwins) {
  amongTwins = false;
  const std::string typed(name);
  std::string resolved;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = typed.find('/', start);
    const std::string component =
        typed.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (component.empty() || component == "." || component == "..") {
      resolved += component;
    } else if (const auto match = MatchEntry(resolved, component, countTwins)) {
      resolved += match->name;
      amongTwins = amongTwins || match->amongTwins;
    } else {
      resolved += UpperName(component);
    }
    if (slash == std::string::npos) break;
    resolved += '/';
    start = slash + 1;
  }
  return resolved;
}

}  // namespace

DirectorySnapshot::DirectorySnapshot() { snapshot.emplace(); }

DirectorySnapshot::~DirectorySnapshot() { snapshot.reset(); }

std::string FullName(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::optional<std::string> read;
  std::optional<std::string>& directory = snapshot ? snapshot->workingDirectory : read;
  if (!directory) {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return path;
    directory = buffer;
  }
  return *directory + "/" + path;
}

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = Upper(c);
  return upper;
}

std::string ResolveName(std::string_view name) {
  bool amongTwins;
  return Resolve(name, false, amongTwins);
}

std::optional<std::string> TakenAmongTwins(std::string_view name) {
  if (IsEntry(std::string(name))) return std::nullopt;
  bool amongTwins;
  std::string resolved = Resolve(name, true, amongTwins);
  if (!amongTwins) return std::nullopt;
  return resolved;
}

}  // namespace feldkorb
