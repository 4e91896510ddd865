/*
 * Sends items to the console or a channel by target number, through one helper that first enters
 * the caller's site.
 */
#include "frame/output.h"

#include "frame/channels.h"
#include "frame/console.h"

namespace feldkorb {
namespace {

void WriteItems(int target, std::initializer_list<std::string_view> items, bool endLine,
                const Site& site) {
  Enter(site);
  if (target == kConsole) {
    WriteToConsole(items, endLine);
  } else {
    // Every target but 0, even a negative one, is handed on as a channel number.
    WriteToChannel(target, items, endLine);
  }
}

}  // namespace

void WriteLine(int target, std::initializer_list<std::string_view> items, Site site) {
  WriteItems(target, items, true, site);
}

void WriteText(int target, std::initializer_list<std::string_view> items, Site site) {
  WriteItems(target, items, false, site);
}

}  // namespace feldkorb
