// File names on a file system that tells upper from lower case.
//
// A name is upper-cased (a to z only) and then matched, component by
// component, against the directory entries without regard to case: an entry
// spelled exactly as the upper-cased name wins, else the first match in byte
// order. A component that matches nothing keeps its upper-cased spelling, so
// a file that is created bears an upper-case name.
#ifndef FELDKORB_FRAME_NAMES_H_
#define FELDKORB_FRAME_NAMES_H_

#include <string>
#include <string_view>

namespace feldkorb {

std::string UpperName(std::string_view name);

// The path to hand to the system for `name`.
std::string ResolveName(std::string_view name);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_NAMES_H_
