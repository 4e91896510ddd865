// Line reading on arbitrary bytes: a file read with ReadTrimmedLine until
// AtEnd, each line checked against a plain reading of the same bytes made
// here, one byte at a time, without blocks or the text store:
// - the data ends at the first 1Ah; a NUL is read, then dropped, so it also
//   stands between an LF and a CR, or a CR and an LF, that it separates;
// - an LF stays in the line, and so does a CR right after an LF that went
//   into the line; any other CR ends the line and takes one LF right after it;
// - the line is handed out without the blanks at its ends.
// Besides the lines themselves: no line holds a NUL or a 1Ah, a CR in a line
// always follows an LF in it, the lines are the data less NULs, line ends and
// blanks, error 62 comes only at the end of the data (at once for a file that
// is empty or begins with 1Ah), error 14 only for a line the text store cannot
// hold twice, or not beside its two trimmed copies, and every run gives back
// its room and its file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/channels.h"
#include "frame/console.h"
#include "frame/failure.h"
#include "frame/text.h"
#include "fuzz/fuzz_support.h"

namespace feldkorb::fuzz {
namespace {

constexpr const char* kFileName = "LINES.TXT";
// A line is joined together from pieces of this many bytes.
constexpr int kPieceSize = 255;

std::vector<std::string> PlainLines(std::string_view bytes) {
  const std::string_view data = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    bool afterLf = false;
    while (i < data.size()) {
      const char byte = data[i++];
      if (byte == '\0') {
        afterLf = false;
      } else if (byte == '\r' && !afterLf) {
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      } else {
        line += byte;
        afterLf = byte == '\n';
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (const char byte : bytes.substr(0, 40)) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code < 0x7f) {
      shown += byte;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      shown += std::string("\\x") + kHex[code >> 4] + kHex[code & 15];
    }
  }
  return bytes.size() > 40 ? shown + "... (" + std::to_string(bytes.size()) + " bytes)" : shown;
}

void CheckLineBytes(const std::string& line, std::size_t index) {
  const std::string where = "line " + std::to_string(index + 1) + " \"" + Shown(line) + "\"";
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\0') Fail(where + " holds a NUL");
    if (line[i] == '\x1a') Fail(where + " holds a 1Ah");
    if (line[i] == '\r' && (i == 0 || line[i - 1] != '\n')) {
      Fail(where + " holds a CR that does not follow an LF");
    }
  }
}

// The lines, one after another, are the data up to its first 1Ah with the
// NULs, blanks and some CR and LF bytes (the line ends) left out, at most two
// of those for each line.
void CheckJoinedLines(std::string_view bytes, const std::vector<std::string>& lines) {
  std::string data;
  for (const char byte : bytes.substr(0, bytes.find('\x1a'))) {
    if (byte != '\0') data += byte;
  }
  std::string joined;
  for (const std::string& line : lines) joined += line;
  std::size_t left = 0;
  std::size_t j = 0;
  for (const char byte : data) {
    if (j < joined.size() && joined[j] == byte) {
      ++j;
    } else if (byte == '\r' || byte == '\n') {
      ++left;
    } else if (byte != ' ') {
      Fail("the lines do not follow the data: byte " + Shown(std::string(1, byte)) +
           " is missing from them");
    }
  }
  if (j != joined.size()) Fail("the lines hold bytes that are not in the data");
  if (left > 2 * lines.size()) Fail("more line-end bytes left out than two per line");
}

struct Reading {
  std::vector<std::string> lines;  // the lines ReadTrimmedLine gave
  bool reachedEnd = false;         // AtEnd came true after the last of them
  int status = 0;                  // how the run ended
  int channelRoom = 0;             // what the open channel took from the store
};

Reading ReadAll() {
  Reading reading;
  try {
    StartTestRun(PutBackFuzzerSignals);
    const int storeBefore = StoreUsed();
    OpenChannel(Mode::kInput, 1, Text("lines.txt"));
    reading.channelRoom = StoreUsed() - storeBefore;
    bool atEnd;
    do {
      TextView line;
      ReadTrimmedLine(1, line);
      reading.lines.emplace_back(line.View());
      atEnd = AtEnd(1);
      // Looking ahead gives the byte back.
      if (AtEnd(1) != atEnd) Fail("AtEnd changed its answer without a read");
    } while (!atEnd);
    reading.reachedEnd = true;
    // The end stays: one more read fails.
    TextView line;
    ReadTrimmedLine(1, line);
    Fail("ReadTrimmedLine gave a line after AtEnd was true");
  } catch (const RunOver& over) {
    reading.status = over.status;
  }
  return reading;
}

}  // namespace
}  // namespace feldkorb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace feldkorb::fuzz;
  SetUpOnce("feldkorb-lines");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  WriteFile(kFileName, input);

  const int storeBefore = feldkorb::StoreUsed();
  const int freeBefore = LowestFreeDescriptor();
  const Reading reading = ReadAll();
  if (feldkorb::StoreUsed() != storeBefore) {
    Fail("text store not given back: " + std::to_string(storeBefore) + " bytes in use before, " +
         std::to_string(feldkorb::StoreUsed()) + " after (status " +
         std::to_string(reading.status) + ")");
  }
  if (LowestFreeDescriptor() != freeBefore) Fail("the channel's file was left open");

  const std::vector<std::string> expected = PlainLines(input);
  const std::vector<std::string>& lines = reading.lines;
  if (lines.size() > expected.size()) {
    Fail("read " + std::to_string(lines.size()) + " lines where the data has " +
         std::to_string(expected.size()));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CheckLineBytes(lines[i], i);
    if (lines[i] != feldkorb::TrimBlanks(expected[i])) {
      Fail("line " + std::to_string(i + 1) + " is \"" + Shown(lines[i]) + "\", expected \"" +
           Shown(std::string(feldkorb::TrimBlanks(expected[i]))) + "\"");
    }
  }

  // The store holds a line about twice while it is read: the line so far, the
  // piece being joined and the joined copy beside them.
  const int room = feldkorb::kStoreSize - reading.channelRoom;
  const std::size_t alwaysFits = static_cast<std::size_t>((room - (kPieceSize + 8)) / 2);
  const std::size_t neverFits = static_cast<std::size_t>((room + kPieceSize) / 2 + 1);
  for (const std::string& line : lines) {
    if (line.size() >= neverFits) {
      Fail("a line of " + std::to_string(line.size()) + " bytes was read beside a channel of " +
           std::to_string(reading.channelRoom) + " bytes");
    }
  }

  if (reading.reachedEnd) {
    if (lines.size() != expected.size()) {
      Fail("AtEnd came true after " + std::to_string(lines.size()) + " of " +
           std::to_string(expected.size()) + " lines");
    }
    if (reading.status != 62) {
      Fail("a read after the end ended the run with " + std::to_string(reading.status) +
           ", not 62");
    }
    CheckJoinedLines(input, lines);
  } else if (reading.status == 62) {
    if (!expected.empty()) {
      Fail("error 62 after " + std::to_string(lines.size()) + " of " +
           std::to_string(expected.size()) + " lines");
    }
  } else if (reading.status == 14) {
    if (lines.size() == expected.size()) Fail("error 14 with no line left to read");
    const std::string_view line = expected[lines.size()];
    const std::size_t length = line.size();
    // As read, right-trimmed and trimmed, the three beside each other.
    const int copies = feldkorb::StoreRoom(static_cast<int>(length)) +
                       feldkorb::StoreRoom(static_cast<int>(line.find_last_not_of(' ') + 1)) +
                       feldkorb::StoreRoom(static_cast<int>(feldkorb::TrimBlanks(line).size()));
    if (length <= alwaysFits && copies <= room) {
      Fail("error 14 for a line of only " + std::to_string(length) + " bytes");
    }
  } else {
    Fail("reading ended the run with status " + std::to_string(reading.status));
  }
  if (expected.empty() && !(reading.status == 62 && lines.empty())) {
    Fail("no error 62 for a file without data");
  }
  return 0;
}
