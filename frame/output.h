// WriteLine and WriteText: the one way items reach the console or an output
// channel.
#ifndef FELDKORB_FRAME_OUTPUT_H_
#define FELDKORB_FRAME_OUTPUT_H_

#include <initializer_list>
#include <string_view>

#include "frame/failure.h"

namespace feldkorb {

// The target of WriteLine and WriteText that is not a channel.
inline constexpr int kConsole = 0;

// Writes `items` to the console (by the item rule) or to output channel
// `target`, then a line end.
void WriteLine(int target, std::initializer_list<std::string_view> items,
               Site site = Site::current());
// The same without the line end.
void WriteText(int target, std::initializer_list<std::string_view> items,
               Site site = Site::current());

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_OUTPUT_H_
