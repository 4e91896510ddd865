// The six files of a run, by the numbers of the channels they are opened on.
#ifndef FELDKORB_SCANNER_FILES_H_
#define FELDKORB_SCANNER_FILES_H_

namespace feldkorb {

inline constexpr int kWorkingInput = 1;  // FELDKORB.INP
inline constexpr int kTagList = 2;       // FELDKORB.OUT
inline constexpr int kNameList = 3;      // FELDKORB.NAM
inline constexpr int kCommented = 4;     // FELDMARK.HTM
inline constexpr int kPlain = 5;         // FELDKORB.VGL
inline constexpr int kMarked = 6;        // FELDKORB.VGG

// The program's name of each channel's file, as its source writes it (the
// system's spelling is the upper-cased one).
struct RunFile {
  int channel;
  const char* name;
};
inline constexpr RunFile kWorkingInputFile = {kWorkingInput, "feldkorb.inp"};
inline constexpr RunFile kRunOutputs[] = {{kTagList, "feldkorb.out"},
                                          {kNameList, "feldkorb.nam"},
                                          {kCommented, "feldmark.htm"},
                                          {kPlain, "feldkorb.vgl"},
                                          {kMarked, "feldkorb.vgg"}};

}  // namespace feldkorb

#endif  // FELDKORB_SCANNER_FILES_H_
