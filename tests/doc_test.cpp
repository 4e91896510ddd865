// Every sample of program output in README.md and doc/feldkorb.1 is what the
// built program prints: a moved code address or a changed text fails here,
// with the block as it must now stand, ready to be pasted in.
//
// Each sample is marked just before it: in README.md a line
// "<!-- output: KIND -->" before its fence, in the man page a line
// '.\" output: KIND' before its .EX. KIND is
//   transcript      lines "$ COMMAND" each followed by what COMMAND prints;
//   COMMAND         the block is all that COMMAND prints;
//   part COMMAND    the block is some consecutive lines of it.
//   session         like a transcript, but its commands run one after
//                   another in one directory that holds the example pages,
//                   and may also be "examples/prepare_page.py ARGUMENTS" or
//                   "examples/post_template.py ARGUMENTS" (what they write to
//                   standard output, then to standard error), and "cat FILE"
//                   shows FILE as the commands before it left it.
// COMMAND is "feldkorb ARGUMENTS" or "cat FILE", run in a fresh directory
// that holds examples/beispiel.html, after "feldkorb beispiel.html" for cat;
// "feldkorb ARGUMENTS 2>&1 >/dev/null" is what feldkorb writes to standard
// error (a hint).
// Fenced blocks without a language and .EX blocks that are not output carry
// '<!-- not output: WHY -->' or '.\" not output: WHY'.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    // Trailing blanks (the blank after the last name) are not seen by a reader.
    line.erase(line.find_last_not_of(" \r") + 1);
    lines.push_back(line);
  }
  return lines;
}

Lines Words(const std::string& text) {
  Lines words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// What COMMAND prints, line by line (CR LF read as one line end), each line
// without its trailing blanks.
Lines Output(const std::string& command) {
  ScratchDir dir;
  dir.Write("beispiel.html", SourceFile("examples/beispiel.html"));
  Lines words = Words(command);
  if (words.empty()) return {"<empty command>"};
  if (words[0] == "cat" && words.size() == 2) {
    const RunResult run = RunFeldkorb(dir.path(), {"beispiel.html"});
    if (run.status != 0) return {"<the run ended with " + std::to_string(run.status) + ">"};
    return SplitLines(dir.Read(words[1]));
  }
  if (words[0] != "feldkorb") return {"<unknown command: " + command + ">"};
  words.erase(words.begin());
  const bool errorOnly = words.size() >= 2 && words[words.size() - 2] == "2>&1" &&
                         words[words.size() - 1] == ">/dev/null";
  if (errorOnly) words.resize(words.size() - 2);
  const RunResult run = RunFeldkorb(dir.path(), words);
  return SplitLines(errorOnly ? run.err : run.out);
}

struct Sample {
  int line = 0;        // of the marker
  std::string kind;    // after "output: "
  bool output = true;  // false: marked "not output"
  Lines block;         // the text as a reader sees it
};

constexpr std::string_view kMarkdownMark = "<!-- output: ";
constexpr std::string_view kMarkdownSkip = "<!-- not output: ";
constexpr std::string_view kRoffMark = ".\\\" output: ";
constexpr std::string_view kRoffSkip = ".\\\" not output: ";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The fenced blocks of README.md without a language, with their markers.
std::vector<Sample> MarkdownSamples(const Lines& lines, std::vector<std::string>& problems) {
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!StartsWith(lines[i], "```")) continue;
    const bool plain = lines[i] == "```";
    std::size_t end = i + 1;
    while (end < lines.size() && lines[end] != "```") ++end;
    if (plain) {
      Sample sample;
      sample.line = static_cast<int>(i);  // the marker's line, 1-based
      const std::string marker = i > 0 ? lines[i - 1] : "";
      if (StartsWith(marker, kMarkdownMark) && marker.ends_with(" -->")) {
        sample.kind = marker.substr(kMarkdownMark.size(), marker.size() - kMarkdownMark.size() - 4);
      } else if (StartsWith(marker, kMarkdownSkip)) {
        sample.output = false;
      } else {
        problems.push_back("README.md:" + std::to_string(i + 1) +
                           ": a block without a language and without an output marker");
        sample.output = false;
      }
      sample.block.assign(lines.begin() + static_cast<long>(i) + 1,
                          lines.begin() + static_cast<long>(end));
      samples.push_back(sample);
    }
    i = end;
  }
  return samples;
}

// A line of an .EX block as the reader sees it.
std::string FromRoff(const std::string& roff, std::string& problem) {
  std::string text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] != '\\') {
      text += roff[i];
      continue;
    }
    const std::string rest = roff.substr(i + 1);
    static const std::vector<std::pair<std::string, std::string>> kEscapes = {
        {"fB", ""},   {"fI", ""},   {"fP", ""},    {"fR", ""},   {"-", "-"},   {"&", ""},
        {"e", "\\"},  {"(aq", "'"}, {"(dq", "\""}, {"(:a", "ä"}, {"(:o", "ö"}, {"(:u", "ü"},
        {"(:A", "Ä"}, {"(:O", "Ö"}, {"(:U", "Ü"},  {"(ss", "ß"}, {"(Bq", "„"}, {"(lq", "“"}};
    bool known = false;
    for (const auto& [escape, shown] : kEscapes) {
      if (StartsWith(rest, escape)) {
        text += shown;
        i += escape.size();
        known = true;
        break;
      }
    }
    if (!known) problem = "an escape this test cannot read: \\" + rest.substr(0, 3);
  }
  return text;
}

// A line as it must stand in an .EX block.
std::string ToRoff(const std::string& text) {
  std::string roff = text.starts_with(".") || text.starts_with("'") ? "\\&" : "";
  for (const char c : text) {
    roff += c == '\\' ? "\\e" : c == '-' ? "\\-" : std::string(1, c);
  }
  return roff;
}

// The .EX blocks of the man page, with their markers: the last marker since
// the block before.
std::vector<Sample> RoffSamples(const Lines& lines, std::vector<std::string>& problems) {
  std::vector<Sample> samples;
  Sample next;
  bool marked = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (StartsWith(line, kRoffMark)) {
      next = Sample();
      next.line = static_cast<int>(i + 1);
      next.kind = line.substr(kRoffMark.size());
      marked = true;
    } else if (StartsWith(line, kRoffSkip)) {
      next = Sample();
      next.output = false;
      marked = true;
    } else if (line == ".EX") {
      if (!marked) {
        problems.push_back("doc/feldkorb.1:" + std::to_string(i + 1) +
                           ": an .EX block without an output marker");
        next.output = false;
      }
      std::size_t end = i + 1;
      for (; end < lines.size() && lines[end] != ".EE"; ++end) {
        std::string problem;
        if (StartsWith(lines[end], ".")) problem = "a request inside the block";
        next.block.push_back(FromRoff(lines[end], problem));
        if (!problem.empty()) {
          problems.push_back("doc/feldkorb.1:" + std::to_string(end + 1) + ": " + problem);
        }
      }
      samples.push_back(next);
      next = Sample();
      marked = false;
      i = end;
    }
  }
  return samples;
}

// What the block must hold, line by line; for a part, every line it may be
// taken from.
Lines Expected(const std::string& kind) {
  if (kind == "transcript") return {};
  if (StartsWith(kind, "part ")) return Output(kind.substr(5));
  return Output(kind);
}

Lines Transcript(const Lines& block) {
  Lines shown;
  for (const std::string& line : block) {
    if (!StartsWith(line, "$ ")) continue;
    shown.push_back(line);
    const Lines out = Output(line.substr(2));
    shown.insert(shown.end(), out.begin(), out.end());
  }
  return shown;
}

// The interpreter that runs the example scripts, with the HTML parser they
// need; "" when it cannot, with the reason in `why`.
std::string ScriptInterpreter(std::string& why) {
  const std::string python = "/usr/bin/python3";
  if (access(python.c_str(), X_OK) != 0) {
    why = python + " is missing";
    return "";
  }
  ScratchDir dir;
  if (RunProgram(python, dir.path(), {"-c", "import html5lib"}).status != 0) {
    why = "html5lib is missing for " + python + " (Debian package python3-html5lib)";
    return "";
  }
  return python;
}

// A session's lines as they must stand: each "$ COMMAND" followed by what it
// prints, the commands run in order in one directory.
Lines Session(const Lines& block, const std::string& python) {
  ScratchDir dir;
  const std::string source = FELDKORB_SOURCE_DIR;
  for (const std::string& name : ListDirectory(source + "/examples")) {
    if (name.ends_with(".html")) dir.Write(name, SourceFile("examples/" + name));
  }
  Lines shown;
  for (const std::string& line : block) {
    if (!StartsWith(line, "$ ")) continue;
    shown.push_back(line);
    Lines words = Words(line.substr(2));
    Lines out;
    if (words.size() == 2 && words[0] == "cat") {
      out = SplitLines(dir.Read(words[1]));
    } else if (!words.empty() && (words[0] == "examples/prepare_page.py" ||
                                  words[0] == "examples/post_template.py")) {
      words[0] = source + "/" + words[0];
      const RunResult run = RunProgram(python, dir.path(), words);
      out = SplitLines(run.out + run.err);
    } else if (!words.empty() && words[0] == "feldkorb") {
      words.erase(words.begin());
      out = SplitLines(RunFeldkorb(dir.path(), words).out);
    } else {
      out = {"<unknown command: " + line.substr(2) + ">"};
    }
    shown.insert(shown.end(), out.begin(), out.end());
  }
  return shown;
}

bool HoldsRun(const Lines& all, const Lines& part) {
  if (part.empty() || part.size() > all.size()) return false;
  for (std::size_t at = 0; at + part.size() <= all.size(); ++at) {
    if (std::equal(part.begin(), part.end(), all.begin() + static_cast<long>(at))) return true;
  }
  return false;
}

std::string Rendered(const Lines& lines, bool roff, bool commandsBold) {
  std::string text;
  for (const std::string& line : lines) {
    if (roff && commandsBold && StartsWith(line, "$ ")) {
      text += "$ \\fB" + ToRoff(line.substr(2)) + "\\fP\n";
    } else {
      text += (roff ? ToRoff(line) : line) + "\n";
    }
  }
  return text;
}

// Checks every sample of `name`; returns the commands of its transcripts.
Lines CheckSamples(const std::string& name, const std::vector<Sample>& samples, bool roff) {
  Lines commands;
  int checked = 0;
  for (const Sample& sample : samples) {
    if (!sample.output) continue;
    ++checked;
    const std::string where = name + ":" + std::to_string(sample.line);
    if (sample.kind == "session") {
      std::string why;
      const std::string python = ScriptInterpreter(why);
      if (python.empty()) {
        std::printf("%s: the session is not checked: %s\n", where.c_str(), why.c_str());
        continue;
      }
      const Lines shown = Session(sample.block, python);
      EXPECT_EQ(sample.block, shown)
          << where << ": the session is not what the commands print now. It must read:\n"
          << Rendered(shown, roff, true);
    } else if (sample.kind == "transcript") {
      const Lines shown = Transcript(sample.block);
      for (const std::string& line : sample.block) {
        if (StartsWith(line, "$ ")) commands.push_back(line.substr(2));
      }
      EXPECT_EQ(sample.block, shown)
          << where << ": the transcript is not what the program prints now. It must read:\n"
          << Rendered(shown, roff, true);
    } else if (StartsWith(sample.kind, "part ")) {
      const Lines all = Expected(sample.kind);
      EXPECT_TRUE(HoldsRun(all, sample.block))
          << where << ": the block is no run of lines of what \"" << sample.kind.substr(5)
          << "\" prints now, which is:\n"
          << Rendered(all, roff, false);
    } else {
      const Lines all = Expected(sample.kind);
      EXPECT_EQ(sample.block, all) << where << ": the block is not what \"" << sample.kind
                                   << "\" prints now. It must read:\n"
                                   << Rendered(all, roff, false);
    }
  }
  EXPECT_GE(checked, 5) << name << ": too few samples found; are the markers read?";
  return commands;
}

// The samples that matter most stand in both documents as transcripts: the
// worked example, the report of error 53 and the usage text.
void ExpectTheMainTranscripts(const std::string& name, const Lines& commands) {
  for (const std::string command : {"feldkorb beispiel.html", "feldkorb fehlt.html", "feldkorb"}) {
    EXPECT_TRUE(std::find(commands.begin(), commands.end(), command) != commands.end())
        << name << " has no transcript of \"" << command << "\"";
  }
}

TEST(Documentation, TheReadmeShowsWhatTheProgramPrints) {
  std::vector<std::string> problems;
  const auto samples = MarkdownSamples(SplitLines(SourceFile("README.md")), problems);
  EXPECT_EQ(problems, std::vector<std::string>{});
  ExpectTheMainTranscripts("README.md", CheckSamples("README.md", samples, false));
}

TEST(Documentation, TheManPageShowsWhatTheProgramPrints) {
  std::vector<std::string> problems;
  const auto samples = RoffSamples(SplitLines(SourceFile("doc/feldkorb.1")), problems);
  EXPECT_EQ(problems, std::vector<std::string>{});
  ExpectTheMainTranscripts("doc/feldkorb.1", CheckSamples("doc/feldkorb.1", samples, true));
}

// The reading of the man page's escapes, both ways.
TEST(Documentation, RoffLinesAreReadAsTheReaderSeesThem) {
  std::string problem;
  EXPECT_EQ(FromRoff("$ \\fBfeldkorb\\fP a\\-b \\(aqx\\(aq \\e \\&. Unzul\\(:assig", problem),
            "$ feldkorb a-b 'x' \\ . Unzulässig");
  EXPECT_EQ(problem, "");
  FromRoff("\\(em", problem);
  EXPECT_NE(problem, "");
  for (const std::string line : {"' Freie Eingabe.", ".x", "a-b\\c 'd'"}) {
    problem.clear();
    EXPECT_EQ(FromRoff(ToRoff(line), problem), line);
    EXPECT_EQ(problem, "");
  }
}

}  // namespace
}  // namespace feldkorb::testing
