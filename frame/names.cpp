#include "frame/names.h"

#include <dirent.h>
#include <sys/stat.h>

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
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (!listing) return upperThere ? std::optional<Match>(Match{upper}) : std::nullopt;
  std::optional<std::string> first;
  int matches = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!SameIgnoringCase(name, typed)) continue;
    ++matches;
    if (!first || name < *first) first = std::string(name);
  }
  closedir(listing);
  if (upperThere) return Match{upper, matches > 1};
  if (!first) return std::nullopt;
  return Match{*first, matches > 1};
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
