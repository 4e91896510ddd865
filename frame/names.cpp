#include "frame/names.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "frame/ascii.h"

namespace feldkorb {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool IsEntry(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Whether the entry `path` belongs to the user the run runs as; nothing
// where it is not there.
std::optional<bool> OwnEntry(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return std::nullopt;
  return status.st_uid == geteuid();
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

// The entry of `directory` that `typed` names, if any. Where none is spelled
// as typed, the user's own entries come before other users' (so another
// user's twin never stands in for the user's file), and among those the one
// spelled as the upper-cased name, then the first in byte order. With
// `countTwins`, the directory is read also where the winner is known
// without it, to see whether other entries match too.
std::optional<Match> MatchEntry(const std::string& directory, const std::string& typed,
                                bool countTwins) {
  // The spellings that win are found by a look-up each, without reading the
  // directory.
  if (IsEntry(directory + typed)) return Match{typed};
  const std::string upper = UpperName(typed);
  const std::optional<bool> upperOwn =
      upper != typed ? OwnEntry(directory + upper) : std::optional<bool>();
  if (upperOwn.value_or(false) && !countTwins) return Match{upper};
  // Outside a snapshot, the read serves this name alone.
  Snapshot alone;
  Snapshot& kept = snapshot ? *snapshot : alone;
  for (const bool reread : {false, true}) {
    bool earlier;
    const std::vector<std::string>* names = Entries(kept, directory, reread, earlier);
    if (!names) return upperOwn ? std::optional<Match>(Match{upper}) : std::nullopt;
    const std::string* best = nullptr;
    int bestRank = 0, matches = 0;
    bool gone = false;
    for (const std::string& name : *names) {
      if (!SameIgnoringCase(name, typed)) continue;
      ++matches;
      const std::optional<bool> own = name == upper ? upperOwn : OwnEntry(directory + name);
      // An entry of an earlier read may have gone since.
      if (!own) {
        gone = true;
        continue;
      }
      const int rank = (*own ? 0 : 2) + (name == upper ? 0 : 1);
      if (!best || rank < bestRank || (rank == bestRank && name < *best)) {
        best = &name;
        bestRank = rank;
      }
    }
    if (earlier && gone) continue;
    if (!best) return upperOwn ? std::optional<Match>(Match{upper}) : std::nullopt;
    return Match{*best, matches > 1};
  }
  return std::nullopt;
}

// `found`: every component named an entry, so the path names one.
std::string Resolve(std::string_view name, bool countTwins, bool& amongTwins, bool& found) {
  amongTwins = false;
  found = true;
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
      found = false;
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
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

std::string ResolveName(std::string_view name) {
  bool amongTwins;
  bool found;
  return Resolve(name, false, amongTwins, found);
}

ResolvedName ResolveAmongTwins(std::string_view name) {
  ResolvedName resolved;
  resolved.path = Resolve(name, true, resolved.amongTwins, resolved.found);
  return resolved;
}

}  // namespace feldkorb
