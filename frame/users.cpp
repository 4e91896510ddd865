/*
 * Scans the list line by line and returns the first name whose third field matches the uid; a file
 * that cannot be opened gives "" too.
 */
#include "frame/users.h"

#include <fstream>

namespace feldkorb {

std::string UserName(long uid, const std::string& passwdPath) {
  std::ifstream file(passwdPath);
  std::string line;
  while (std::getline(file, line)) {
    // name:password:uid:...
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::size_t third = line.find(':', second + 1);
    // Compared as text, so "007" does not match 7. Without a third colon the length is huge and
    // substr stops at the line's end.
    if (line.substr(second + 1, third - second - 1) == std::to_string(uid)) {
      return line.substr(0, first);
    }
  }
  return "";
}

}  // namespace feldkorb
