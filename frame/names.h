// File names on a file system that tells upper from lower case.
//
// A name is matched, component by component, against the directory entries
// without regard to case: an entry spelled exactly as the name was typed
// wins, then one spelled as the upper-cased name (a to z only), else the
// first match in byte order. So another user's upper-case twin never stands
// in for an entry that is there as typed. A component that matches nothing
// gets its upper-cased spelling, so a file that is created bears an
// upper-case name.
#ifndef FELDKORB_FRAME_NAMES_H_
#define FELDKORB_FRAME_NAMES_H_

#include <optional>
#include <string>
#include <string_view>

namespace feldkorb {

std::string UpperName(std::string_view name);

// The path to hand to the system for `name`, spelled as it was typed.
std::string ResolveName(std::string_view name);

// The path that ResolveName gives for `name` when, for some component,
// several entries match and none is spelled as typed; nothing otherwise.
// One look-up when the name exists as typed.
std::optional<std::string> TakenAmongTwins(std::string_view name);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_NAMES_H_
