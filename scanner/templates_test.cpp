#include "scanner/templates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/channels.h"
#include "frame/test_support.h"
#include "scanner/run.h"

namespace feldkorb {
namespace {

using testing::InRun;

using testing::StoreFiller;

// The status of writing a block of key and value with `free` bytes of the
// store left beside them (-1 when it was written).
int StatusWithFree(int free, int keyLength, int valueLength,
                   const std::function<void(const Text&, const Text&)>& block) {
  const testing::WorkDir dir;
  return InRun([&] {
           for (const int channel : {kCommented, kPlain, kMarked}) {
             OpenChannel(Mode::kOutput, channel, Text("c" + std::to_string(channel)));
           }
           const Text key(std::string(static_cast<std::size_t>(keyLength), 'k'));
           const Text value(std::string(static_cast<std::size_t>(valueLength), 'v'));
           const StoreFiller filler(free);
           block(key, value);
         })
      .status;
}

// The record lines are written in pieces, but the store must be charged as
// for `key + Text("=") + value + Text(" [option]")`: the literals made as
// Texts, then every joined copy beside them, until the line is written.
TEST(RecordBlocks, TakeTheRoomOfTheJoinedLine) {
  const int k = 40, v = 300;
  const auto r = StoreRoom;
  struct Case {
    const char* name;
    std::function<void(const Text&, const Text&)> block;
    int peak;  // the room of the marked line, the largest of the block
  };
  const std::vector<Case> cases = {
      {"free input",
       [](const Text& key, const Text& value) { WriteFreeInputBlock(key, Text(), value); },
       r(8) + r(1) + r(k + 1) + r(k + 1 + v) + r(k + 1 + v + 8)},
      {"selected option",
       [](const Text& key, const Text& value) {
         WriteSelectedOptionBlock(key, Text(), Text(), value);
       },
       r(9) + r(1) + r(k + 1) + r(k + 1 + v) + r(k + 1 + v + 9)},
      {"yes/no, the value as label",
       [](const Text& key, const Text& value) { WriteYesNoBlock(key, value); },
       std::max(r(2) + r(2 + v), r(14) + r(k + 14))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusWithFree(c.peak, k, v, c.block), -1) << c.name;
    EXPECT_EQ(StatusWithFree(c.peak - 2, k, v, c.block), 14) << c.name;
  }
}

TEST(RecordBlocks, EndWithError5BeforeTheRoomOfATooLongLineIsTaken) {
  const auto block = [](const Text& key, const Text& value) {
    WriteFreeInputBlock(key, Text(), value);
  };
  // key + "=" + value of 32767 bytes fits no store beside its operands.
  EXPECT_EQ(StatusWithFree(20000, 16000, 16766, block), 14);
  EXPECT_EQ(StatusWithFree(20000, 16000, 16767, block), 5);
}

}  // namespace
}  // namespace feldkorb
