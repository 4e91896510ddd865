#include "scanner/reference.h"

#include <array>
#include <string>
#include <string_view>

#include "frame/failure.h"
#include "frame/hints.h"
#include "frame/output.h"
#include "scanner/reference_channels.h"
#include "scanner/reference_store.h"

namespace feldkorb::reference {
namespace {

// The channels of a run, in the order they are opened.
constexpr int kWorkingInput = 1;  // FELDKORB.INP
constexpr int kTagList = 2;       // FELDKORB.OUT
constexpr int kNameList = 3;      // FELDKORB.NAM
constexpr int kCommented = 4;     // FELDMARK.HTM
constexpr int kPlain = 5;         // FELDKORB.VGL
constexpr int kMarked = 6;        // FELDKORB.VGG

constexpr int kKindCount = 4;
constexpr int kStartColumn = 1;
constexpr int kEndColumn = 2;

// Kinds 0 to 4 by columns 0 to 2; row 0 and column 0 stay empty.
using TagTable = std::array<std::array<Text, 3>, kKindCount + 1>;

struct ScanState {
  Text buffer;
  bool pendingFlag = false;
  int pendingKind = 0;
  Number fieldCount = 0;
  long long untakenTags = 0;
};

// The field tags that no start pattern takes, looked for at every " name"
// that begins at `from` or later in `buffer`: the tag it stands in (the last
// "<" before it, no ">" between) is an input, a select or a text area whose
// name is not right after its tag name. Each tag counts once.
long long CountUntaken(std::string_view buffer, std::size_t from) {
  std::string lowered(buffer);
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  long long count = 0;
  std::size_t last = std::string::npos;
  for (std::size_t p = lowered.find(" name", from); p != std::string::npos;
       p = lowered.find(" name", p + 1)) {
    const std::size_t start = lowered.rfind('<', p);
    if (start == std::string::npos || start == last) continue;
    if (lowered.find('>', start) < p) continue;
    bool field = false;
    for (const std::string_view tag : {"<input", "<select", "<textarea"}) {
      if (lowered.compare(start, tag.size(), tag) != 0) continue;
      const std::size_t after = start + tag.size();
      field = after < lowered.size() &&
              std::string_view(" \t\r\n\f/").find(lowered[after]) != std::string_view::npos;
    }
    if (!field) continue;
    bool taken = false;
    for (const std::string_view pattern :
         {"<input name", "<textarea name", "<select name", "<select multiple name"}) {
      taken = taken || lowered.compare(start, pattern.size(), pattern) == 0;
    }
    if (taken) continue;
    ++count;
    last = start;
  }
  return count;
}

struct Field {
  Text restText;
  Text fieldName;
};

// FindText(LowerText(s), pat): the lowered copy is made and lives while the
// search runs.
int FindInLowered(int start, const Text& s, std::string_view pat) {
  const Text lowered = LowerText(s);
  return FindText(start, lowered, pat);
}

int FindInLowered(const Text& s, std::string_view pat) { return FindInLowered(1, s, pat); }

// The trims as copies. The frame trims a temporary in place, which gives
// the operand's room back before the result is made; in the steps the
// operand lives on until the expression is done.
Text CopyTrimLeft(const Text& t) { return TrimLeft(t); }
Text CopyTrimRight(const Text& t) { return TrimRight(t); }

TagTable BuildTagTable() {
  TagTable table;
  table[1][kStartColumn] = Text("<input name");
  table[1][kEndColumn] = Text(">");
  table[2][kStartColumn] = Text("<textarea name");
  table[2][kEndColumn] = Text("</textarea>");
  table[3][kStartColumn] = Text("<select name");
  table[3][kEndColumn] = Text("</select>");
  table[4][kStartColumn] = Text("<select multiple name");
  table[4][kEndColumn] = Text("</select>");
  return table;
}

Field CutName(const Text& tagText) {
  const Text quote = CharText(34);
  const int n = FindInLowered(tagText, " name");
  Field field;
  field.restText = MidText(tagText, n + 1);
  Text fieldName = LeftText(field.restText, FindInLowered(field.restText + Text(" "), " ") - 1);
  fieldName = MidText(fieldName, 7);
  field.fieldName = LeftText(fieldName, FindText(fieldName + quote, quote) - 1);
  return field;
}

// From position p of restText: an opening quote dropped, then up to the
// next quote, or up to the first blank when none is left.
Text AttributeValue(const Text& restText, int p) {
  const Text quote = CharText(34);
  Text value = MidText(restText, p);
  if (LeftText(value, 1) == quote) value = MidText(value, 2);
  if (FindText(value, quote) == 0) {
    value = LeftText(value, FindText(value + Text(" "), " ") - 1);
  } else {
    value = LeftText(value, FindText(value + quote, quote) - 1);
  }
  return value;
}

Text FieldLabel(const Text& restText) {
  const int a = FindInLowered(restText, " alt=");
  if (a == 0) return Text();
  Text fieldLabel = AttributeValue(restText, a + 5);
  fieldLabel = CopyTrimLeft(CopyTrimRight(fieldLabel));
  if (!(RightText(fieldLabel, 1) == Text("."))) fieldLabel = fieldLabel + Text(".");
  return fieldLabel;
}

// LeftText(t, FindText(t + "<", "<") - 1): up to the next "<", or all. The
// joined t + "<" is made for the search and freed once it is done.
Text UpToNextLess(const Text& t) {
  int less = 0;
  {
    const Text joined = t + Text("<");
    less = FindText(joined, "<");
  }
  return LeftText(t, less - 1);
}

Text OptionList(const Text& restText) {
  if (FindInLowered(restText, "<option") == 0) return Text();
  Number optionCount = 0;
  Text optionList;
  int o = 0;
  do {
    o = FindInLowered(o + 1, restText, "<option");
    if (o > 0) {
      Text t = MidText(restText, FindText(o, restText, ">") + 1);
      t = UpToNextLess(t);
      optionCount = optionCount + 1;
      if (optionCount > 1) optionList = optionList + Text(",");
      optionList = optionList + Text(" ") + Text("'") + t + Text("'");
    }
  } while (o != 0);
  optionList = Text(" Optionen:") + optionList + Text(".");
  optionList = CopyTrimLeft(CopyTrimRight(NumberText(optionCount))) + optionList;
  optionList = Text("Bitte nur eine der ") + optionList;
  return optionList;
}

void WriteComment(const Text& comment) {
  if (!comment.Empty()) WriteTwinLine(kCommented, Text("' ") + comment);
}

void WriteYesNoBlock(const Text& key, const Text& fieldLabel) {
  WriteTwinLine(kCommented, Text());
  WriteComment(fieldLabel);
  WriteTwinLine(kCommented, "' Optionen: 'Ja' oder 'Nein'.");
  WriteTwinLine(kCommented, key + Text("=Nein"));
  WriteTwinLine(kPlain, key + Text("=Nein"));
  WriteTwinLine(kMarked, key + Text("=Nein [option]"));
}

void WriteSelectedOptionBlock(const Text& key, const Text& fieldLabel, const Text& optionList,
                              const Text& fieldValue) {
  WriteTwinLine(kCommented, Text());
  WriteComment(fieldLabel);
  WriteComment(optionList);
  WriteTwinLine(kCommented, key + Text("=") + fieldValue);
  WriteTwinLine(kPlain, key + Text("=") + fieldValue);
  WriteTwinLine(kMarked, key + Text("=") + fieldValue + Text(" [option]"));
}

void WriteFreeInputBlock(const Text& key, const Text& fieldLabel, const Text& fieldValue) {
  WriteTwinLine(kCommented, Text());
  WriteComment(fieldLabel);
  WriteTwinLine(kCommented, "' Freie Eingabe.");
  WriteTwinLine(kCommented, key + Text("=") + fieldValue);
  WriteTwinLine(kPlain, key + Text("=") + fieldValue);
  WriteTwinLine(kMarked, key + Text("=") + fieldValue + Text(" [value]"));
}

void SingleLineField(const Field& field) {
  const Text& restText = field.restText;
  WriteTwinLine(kNameList, field.fieldName);
  const Text fieldLabel = FieldLabel(restText);
  const Text optionList = OptionList(restText);
  int s = FindInLowered(restText, "<option selected>");
  if (s > 0) {
    Text fieldValue = MidText(restText, s + 17);
    fieldValue = UpToNextLess(fieldValue);
    WriteSelectedOptionBlock(field.fieldName, fieldLabel, optionList, fieldValue);
    return;
  }
  s = FindInLowered(restText, " value=");
  Text fieldValue;
  if (s > 0) {
    fieldValue = AttributeValue(restText, s + 7);
  } else {
    fieldValue = MidText(restText, FindText(restText + Text(">"), ">") + 1);
    fieldValue = UpToNextLess(fieldValue);
  }
  WriteFreeInputBlock(field.fieldName, fieldLabel, fieldValue);
}

Text WithoutBlanks(const Text& t) {
  std::string kept;
  for (const char byte : t.View()) {
    if (byte != ' ') kept.push_back(byte);
  }
  return Text(kept);
}

void ContinuedTagOptions(const Field& field) {
  Text r = field.restText;
  int o;
  do {
    o = FindInLowered(r, "<option>");
    if (o > 0) {
      r = MidText(r, o + 8);
      const int c = FindInLowered(r, "</option>");
      if (c > 0) {
        const Text optionText = LeftText(r, c - 1);
        // The option's key lives while the record key is joined from it.
        const Text key = field.fieldName + WithoutBlanks(optionText);
        WriteTwinLine(kNameList, key);
        WriteYesNoBlock(key, FieldLabel(field.restText));
      }
    }
  } while (o != 0);
}

// The tag text goes to the tag list, its name is cut and echoed, and it is
// counted.
Field CompleteTag(const Text& tagText, ScanState& state) {
  WriteTwinLine(kTagList, tagText);
  Field field = CutName(tagText);
  const Text echo = field.fieldName + Text(" ");
  WriteText(kConsole, {echo});
  state.fieldCount = state.fieldCount + 1;
  return field;
}

void FindTags(const Text& line, const TagTable& table, ScanState& state) {
  if (state.pendingFlag) {
    const std::size_t known = static_cast<std::size_t>(state.buffer.Length());
    state.buffer = state.buffer + line;
    // A " name" that begins in the old buffer's last four bytes is new too.
    state.untakenTags += CountUntaken(state.buffer, known < 4 ? 0 : known - 4);
    const Text& endPattern = table[state.pendingKind][kEndColumn];
    const int p = FindInLowered(state.buffer, endPattern);
    if (p > 0) {
      Field field;
      {
        const Text tagText = LeftText(state.buffer, p - 1);
        field = CompleteTag(tagText, state);
        state.buffer = MidText(state.buffer, TextLength(endPattern) + p);
        state.pendingFlag = false;
      }
      ContinuedTagOptions(field);
    }
  } else {
    state.buffer = line;
    state.untakenTags += CountUntaken(state.buffer, 0);
  }
  int k = 1;
  while (k <= kKindCount) {
    const int s = FindInLowered(state.buffer, table[k][kStartColumn]);
    if (s == 0) {
      ++k;
      continue;
    }
    state.pendingFlag = true;
    state.pendingKind = k;
    state.buffer = MidText(state.buffer, s);
    const Text& endPattern = table[k][kEndColumn];
    const int p = FindInLowered(state.buffer, endPattern);
    if (p == 0) return;
    Field field;
    {
      const Text tagText = LeftText(state.buffer, p - 1);
      field = CompleteTag(tagText, state);
      state.buffer = MidText(state.buffer, TextLength(endPattern) + p);
      state.pendingFlag = false;
    }
    SingleLineField(field);
  }
}

}  // namespace

void RunReferenceScan() {
  const TagTable table = BuildTagTable();
  StartTwinChannels();
  OpenTwinInput(kWorkingInput, "feldkorb.inp");
  OpenTwinOutput(kTagList, "feldkorb.out");
  OpenTwinOutput(kNameList, "feldkorb.nam");
  OpenTwinOutput(kCommented, "feldmark.htm");
  OpenTwinOutput(kPlain, "feldkorb.vgl");
  OpenTwinOutput(kMarked, "feldkorb.vgg");

  ScanState state;
  Text line;
  do {
    line = ReadTwinLine(kWorkingInput);
    line = CopyTrimLeft(CopyTrimRight(line));
    FindTags(line, table, state);
  } while (!TwinAtEnd(kWorkingInput));
  CloseTwinChannel(kWorkingInput);
  NoteUntakenTags(state.untakenTags);

  WriteLine(kConsole, {""});
  const Text count = NumberText(state.fieldCount) + Text(" ");
  WriteLine(kConsole, {"Gefunden:", count, "Muster"});
  CloseTwinChannels();
  EndRun();
}

}  // namespace feldkorb::reference
