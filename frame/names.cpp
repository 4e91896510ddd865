#include "frame/names.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// One look at the entry `path` (lstat, no link followed).
EntryLook LookAt(const std::string& path) {
  EntryLook look;
  look.looked = true;
  if (lstat(path.c_str(), &look.status) != 0) look.error = errno;
  return look;
}

bool There(const EntryLook& look) { return look.looked && look.error == 0; }

// Whether the entry looked at belongs to the user the run runs as.
bool Own(const EntryLook& look) { return look.status.st_uid == geteuid(); }

// The entry of a directory that a component names, spelled as the entry is,
// or upper-cased where none is there; `look` is the look at it.
struct Match {
  std::string name;
  bool found = false;
  bool amongTwins = false;  // several entries matched, none as typed
  EntryLook look;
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
Match MatchEntry(const std::string& directory, const std::string& typed, bool countTwins) {
  // The spellings that win are found by a look-up each, without reading the
  // directory.
  const EntryLook asTyped = LookAt(directory + typed);
  if (There(asTyped)) return Match{typed, true, false, asTyped};
  const std::string upper = UpperName(typed);
  const EntryLook upperLook = upper != typed ? LookAt(directory + upper) : asTyped;
  const bool upperThere = There(upperLook);
  const bool upperOwn = upperThere && Own(upperLook);
  if (upperOwn && !countTwins) return Match{upper, true, false, upperLook};
  // Where nothing else matches: the upper-cased spelling, there or not.
  const Match upperMatch{upper, upperThere, false, upperLook};
  // Outside a snapshot, the read serves this name alone.
  Snapshot alone;
  Snapshot& kept = snapshot ? *snapshot : alone;
  for (const bool reread : {false, true}) {
    bool earlier;
    const std::vector<std::string>* names = Entries(kept, directory, reread, earlier);
    if (!names) return upperMatch;
    const std::string* best = nullptr;
    EntryLook bestLook;
    int bestRank = 0, matches = 0;
    bool gone = false;
    for (const std::string& name : *names) {
      if (!SameIgnoringCase(name, typed)) continue;
      ++matches;
      const EntryLook look = name == upper ? upperLook : LookAt(directory + name);
      // An entry of an earlier read may have gone since.
      if (!There(look)) {
        gone = true;
        continue;
      }
      const int rank = (Own(look) ? 0 : 2) + (name == upper ? 0 : 1);
      if (!best || rank < bestRank || (rank == bestRank && name < *best)) {
        best = &name;
        bestLook = look;
        bestRank = rank;
      }
    }
    if (earlier && gone) continue;
    if (!best) return upperMatch;
    return Match{*best, true, matches > 1, bestLook};
  }
  return upperMatch;
}

ResolvedName Resolve(std::string_view name, bool countTwins) {
  ResolvedName resolved;
  resolved.found = true;
  const std::string typed(name);
  // Where the whole path is there as typed, so is every component of it,
  // and each would resolve as typed: one look serves them all.
  if (typed.find('/') != std::string::npos) {
    resolved.entry = LookAt(typed);
    if (There(resolved.entry)) {
      resolved.path = typed;
      return resolved;
    }
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = typed.find('/', start);
    const std::string component =
        typed.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    resolved.entry = {};
    if (component.empty() || component == "." || component == "..") {
      resolved.path += component;
    } else {
      const Match match = MatchEntry(resolved.path, component, countTwins);
      resolved.path += match.name;
      resolved.amongTwins = resolved.amongTwins || match.amongTwins;
      resolved.found = resolved.found && match.found;
      resolved.entry = match.look;
    }
    if (slash == std::string::npos) break;
    resolved.path += '/';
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

std::string ResolveName(std::string_view name) { return Resolve(name, false).path; }

ResolvedName ResolveEntry(std::string_view name) { return Resolve(name, false); }

ResolvedName ResolveAmongTwins(std::string_view name) { return Resolve(name, true); }

}  // namespace feldkorb
