// Numbered text files, the channels 1 to 255.
//
// - Reading: a CR ends a line and takes one LF after it; an LF, and a CR
//   right after an LF, stay in the line; NUL is dropped; the first 1Ah ends
//   the data, and nothing after it is ever read.
// - Writing: lines end with CR LF; an output file holds exactly what was
//   written to it, emptied when its first block or its closing reaches it.
// - Files are written 512 bytes at a time; an input file is read 64 KiB at a
//   time and handed out as its 512-byte blocks would be. Each open channel
//   takes the room of one block (and its name) from the text store.
// - Every failure ends the run through FatalError; every end of the run
//   closes what is still open, so what was written reaches its file.
#ifndef FELDKORB_FRAME_CHANNELS_H_
#define FELDKORB_FRAME_CHANNELS_H_

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/channel_basics.h"
#include "frame/failure.h"
#include "frame/text.h"

namespace feldkorb {

// kShortLineLength, the longest line of the fast paths, is the store's
// (frame/store.h), whose admissions rest on it.

// Registers the closing of all channels as an end-of-run action.
void StartChannels();

void OpenChannel(Mode mode, int number, const Text& fileName, Site site = Site::current());
// Makes the output file `fileName` anew and empty, as opening a channel for
// output would (with its errors), ahead of that open, which then takes the
// file made.
void EmptyOutputFile(const Text& fileName, Site site = Site::current());
// The input file `fileName`, open as `fd` under `path` already (the working
// copy that the run has just made): the channel that opens the name takes
// that file, checked as an open would check it, and does not look the name
// up again, so nothing put under it since is read.
void OpenedInputAhead(std::string_view fileName, const std::string& path, int fd);
// The next line without its line end; error 62 at the end of the data.
Text ReadLine(int number, Site site = Site::current());
// The read of a channel that a line was given from: the bytes of a read
// stay in place until the channel reads on in its file, and every read
// counts one more `fill`.
struct LineInRead {
  int number = 0;
  unsigned long fill = 0;
};
// line := ReadLine(number), then line := TrimLeft(TrimRight(line)), both
// into `line`: the trimmed line, charged as those steps charge the store,
// with the same errors at the same moments, but held where it lies, valid
// until the next read or AtEnd on the channel. `where`, where given, is set
// to the read that the line was given from.
void ReadTrimmedLine(int number, TextView& line, LineInRead* where = nullptr,
                     Site site = Site::current());
// The places of `mark` (2 to 16 bytes in lower case; A to Z are folded) in
// `line`, in order, appended to `places`, from the index of the read that
// `where` names, which each read makes once (frame/read_index.h); false,
// with nothing appended, where the line does not lie in that read's bytes
// or the channel has read on since. Nothing is charged: a caller that takes
// these for a search charges the search.
bool MarksInLine(const LineInRead& where, std::string_view line, std::string_view mark,
                 std::vector<std::size_t>& places);
// Takes the lines ahead that a reader of the lines which hold `mark` need
// not see (the mark in lower case, its first byte no letter; A to Z are
// folded): lines of at most kShortLineLength bytes, ended by a CR and lying
// whole in the bytes read, that do not hold the mark. Of a run of them all
// but the last are taken, each as ReadTrimmedLine would take it; the last is
// left to be read. Nothing is charged for them: the caller passes over lines
// only where reading and handling each could fail in no way and would leave
// nothing behind that the last one does not replace. One pass over the bytes
// (the index of the read) finds the line ends and the places of the mark
// together.
void PassLinesWithout(int number, std::string_view mark, Site site = Site::current());
// The lines that PassLinesWithout finds, the last one included, left where
// they are, in order from the channel's position on, up to the first that
// ends `within` bytes or more from it; empty where there are none. Valid
// until the channel reads on.
std::span<const WholeLine> LinesWithout(int number, std::string_view mark,
                                        std::size_t within = SIZE_MAX, Site site = Site::current());
// Takes the first `count` of the lines that LinesWithout gave, each as
// ReadTrimmedLine would take it, and nothing charged.
void TakeLines(int number, std::size_t count, Site site = Site::current());
// Whether the next ReadLine would meet the end of the data; reads at most
// one byte ahead and gives it back.
bool AtEnd(int number, Site site = Site::current());
void CloseChannel(int number, Site site = Site::current());
void CloseAll(Site site = Site::current());

// The bytes of a WriteLine or WriteText to channel `number`.
void WriteToChannel(int number, std::initializer_list<std::string_view> items, bool endLine);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_CHANNELS_H_
