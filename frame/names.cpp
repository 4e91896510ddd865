#include "frame/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>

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

// The entry of `directory` that `component` (upper-cased) names, if any.
std::optional<std::string> MatchEntry(const std::string& directory, std::string_view component) {
  // An entry spelled exactly as the component wins, so where there is one,
  // one look-up finds it without reading the directory.
  struct stat status;
  if (lstat((directory + std::string(component)).c_str(), &status) == 0) {
    return std::string(component);
  }
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (!listing) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!SameIgnoringCase(name, component)) continue;
    if (name == component) {
      best = std::string(name);
      break;
    }
    if (!best || name < *best) best = std::string(name);
  }
  closedir(listing);
  return best;
}

}  // namespace

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = Upper(c);
  return upper;
}

std::string ResolveName(std::string_view name) {
  const std::string upper = UpperName(name);
  std::string resolved;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = upper.find('/', start);
    const std::string component =
        upper.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (component.empty() || component == "." || component == "..") {
      resolved += component;
    } else {
      resolved += MatchEntry(resolved, component).value_or(component);
    }
    if (slash == std::string::npos) break;
    resolved += '/';
    start = slash + 1;
  }
  return resolved;
}

}  // namespace feldkorb
