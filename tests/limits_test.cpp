// Pages just under and just over the limits of the text store (error 14) and
// of a Text (error 5): the byte of the input at which a run fails is part of
// its behaviour, so each limit is pinned to the exact length that first
// reaches it, and both sides are compared whole, console and files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <regex>
#include <string>

#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

// Each open channel is charged for its file's full name, so a limit lies at
// one length only for one length of the working directory's path: these
// runs take place in a directory whose real path has exactly 100 bytes.
constexpr std::size_t kDirectoryLength = 100;

struct Outputs {
  std::string console;  // after the banner
  std::string out, nam, htm, vgl, vgg;
};

const std::string kError14 =
    "Platz f\xc3\xbcr Zeichenkette nicht ausreichend in Zeile Keine Zeilennummer in Modul "
    "FELDKORB an Adresse ####:####\r\n";
const std::string kError5 =
    "Unzul\xc3\xa4ssiger Funktionsaufruf in Zeile Keine Zeilennummer in Modul FELDKORB an "
    "Adresse ####:####\r\n";

void ExpectRun(const std::string& page, int status, const Outputs& expected) {
  ScratchDir scratch;
  char real[PATH_MAX];
  ASSERT_NE(realpath(scratch.path().c_str(), real), nullptr);
  ASSERT_LT(std::string(real).size() + 2, kDirectoryLength)
      << "the temporary directory's path is too long for these runs: " << real;
  const std::string dir =
      std::string(real) + "/" + std::string(kDirectoryLength - std::string(real).size() - 1, 'p');
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  WriteFile(dir + "/page.htm", page);
  const auto run = RunFeldkorb(dir, {"page.htm"});
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(MaskAddress(run.out), Banner() + expected.console);
  // The only words on standard error are the advice for pages with lines
  // that hold LF bytes and, at error 14, the one that names the line where
  // the store ran full (a line that takes a quarter of the store or more, or
  // another); their wording is tested with the other hints.
  const bool lineFeedInLine = std::regex_search(page, std::regex("(^|[^\r])\n"));
  EXPECT_EQ(run.err.rfind("Hinweis: Die Seite hat Zeilen, die nur mit LF enden", 0) == 0,
            lineFeedInLine)
      << run.err;
  std::size_t longest = 0;
  for (std::size_t from = 0, to; from < page.size(); from = to + 2) {
    to = std::min(page.find("\r\n", from), page.size());
    longest = std::max(longest, to - from);
  }
  const bool longLine = !lineFeedInLine && status == 14 && longest >= 60170 / 4;
  EXPECT_EQ(run.err.rfind("Hinweis: Zeile ", 0) == 0, longLine) << run.err;
  const bool fullStore = !lineFeedInLine && status == 14 && !longLine;
  EXPECT_EQ(run.err.rfind("Hinweis: Der Textspeicher (60.170 Bytes", 0) == 0, fullStore) << run.err;
  if (status == 14) {
    EXPECT_NE(run.err.find(" Bytes lang"), std::string::npos) << "the line is named: " << run.err;
  }
  if (!lineFeedInLine && status != 14) {
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(ReadFile(dir + "/FELDKORB.INP"), page);
  EXPECT_EQ(ReadFile(dir + "/FELDKORB.OUT"), expected.out);
  EXPECT_EQ(ReadFile(dir + "/FELDKORB.NAM"), expected.nam);
  EXPECT_EQ(ReadFile(dir + "/FELDMARK.HTM"), expected.htm);
  EXPECT_EQ(ReadFile(dir + "/FELDKORB.VGL"), expected.vgl);
  EXPECT_EQ(ReadFile(dir + "/FELDKORB.VGG"), expected.vgg);
}

std::string Repeat(const std::string& piece, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += piece;
  return all;
}

// The outputs of a free-input field `name` with `value`, its tag text given.
Outputs FreeField(const std::string& tagText, const std::string& name, const std::string& value) {
  return {name + " \r\nGefunden: 1 Muster\r\n",
          tagText + "\r\n",
          name + "\r\n",
          "\r\n' Freie Eingabe.\r\n" + name + "=" + value + "\r\n",
          name + "=" + value + "\r\n",
          name + "=" + value + " [value]\r\n"};
}

// The run ends with `error` after the fields whose outputs `before` holds.
Outputs EndsWith(Outputs before, const std::string& error) {
  const std::size_t summary = before.console.find("Gefunden:");
  before.console =
      (summary == std::string::npos ? before.console : before.console.substr(0, summary)) + error;
  return before;
}

const Outputs kNoField = {"\r\nGefunden: 0 Muster\r\n", "", "", "", "", ""};

struct LimitCase {
  const char* what;
  std::function<std::string(int)> page;
  int limit;  // the first length at which the run ends with `statusAt`
  int statusBelow;
  std::function<Outputs(int)> below;  // the outputs at limit - 1
  int statusAt;
  std::function<Outputs(int)> at;  // the outputs at the limit
};

const std::string kOption = "<option>Eintrag</option>\r\n";
// A field, then a selection that never ends, grown to 23,183 bytes by 23
// option lines; the joined text may have 32767 bytes at most.
const std::string kPendingSelect = "<input name=\"vorher\">\r\n<select name=\"endlos\">\r\n" +
                                   Repeat("<option>" + std::string(990, 'x') + "</option>\r\n", 23);
const Outputs kVorher = FreeField("<input name=\"vorher\"", "vorher", "");

Outputs NoFieldAt(int) { return EndsWith(kNoField, kError14); }
Outputs NoField(int) { return kNoField; }

TEST(Limits, EachLimitIsReachedAtExactlyTheSameByte) {
  const std::vector<LimitCase> cases = {
      {"one long CR LF line", [](int n) { return std::string(n, 'x') + "\r\n"; }, 18627, 0, NoField,
       14, NoFieldAt},
      {"the same line after a line of 300 bytes",
       [](int n) { return std::string(300, 'a') + "\r\n" + std::string(n, 'x') + "\r\n"; }, 18527,
       0, NoField, 14, NoFieldAt},
      {"the same line after 9,000 bytes",
       [](int n) { return std::string(9000, 'z') + "\r\n" + std::string(n, 'x') + "\r\n"; }, 15627,
       0, NoField, 14, NoFieldAt},
      {"a long line that crosses 64 KiB after 5,000 short lines",
       [](int n) { return Repeat("<p>kurz</p>\r\n", 5000) + std::string(n, 'x') + "\r\n"; }, 18623,
       0, NoField, 14, NoFieldAt},
      {"a long line with a NUL in its middle, ended by a CR alone",
       [](int n) {
         return std::string(n / 2, 'x') + std::string(1, '\0') + std::string(n - n / 2, 'x') +
                "\rabc\r";
       },
       18627, 0, NoField, 14, NoFieldAt},
      {"a long line with an LF in its middle and no line end",
       [](int n) { return std::string(n / 2, 'x') + "\n" + std::string(n - n / 2, 'x'); }, 18626, 0,
       NoField, 14, NoFieldAt},
      {"trailing blanks that trimming removes",
       [](int n) { return std::string(15500, 'x') + std::string(n, ' ') + "\r\n"; }, 9383, 0,
       NoField, 14, NoFieldAt},
      {"leading blanks that trimming removes",
       [](int n) { return std::string(n, ' ') + std::string(8000, 'x') + "\r\n"; }, 15941, 0,
       NoField, 14, NoFieldAt},
      {"a page of LF line ends", [](int n) { return Repeat("abc\n", n); }, 4657, 0, NoField, 14,
       NoFieldAt},
      {"a page of LF line ends full of fields",
       [](int n) { return Repeat("<input name=\"x\">\n", n); }, 1096, 0,
       [](int n) {
         Outputs fields;
         std::string line;
         for (int i = 0; i < n; ++i) {
           if (line.size() + 2 > 80) {
             fields.console += line + "\r\n";
             line.clear();
           }
           line += "x ";
           fields.out += "<input name=\"x\"\r\n";
           fields.nam += "x\r\n";
           fields.htm += "\r\n' Freie Eingabe.\r\nx=\r\n";
           fields.vgl += "x=\r\n";
           fields.vgg += "x= [value]\r\n";
         }
         fields.console += line + "\r\nGefunden: " + std::to_string(n) + " Muster\r\n";
         return fields;
       },
       14, NoFieldAt},
      {"a long value",
       [](int n) { return "<input name=\"x\" value=\"" + std::string(n, 'v') + "\">\r\n"; }, 9290,
       0,
       [](int n) {
         return FreeField("<input name=\"x\" value=\"" + std::string(n, 'v') + "\"", "x",
                          std::string(n, 'v'));
       },
       14,
       [](int n) {
         Outputs ended = EndsWith(kNoField, kError14);
         ended.out = "<input name=\"x\" value=\"" + std::string(n, 'v') + "\"\r\n";
         return ended;
       }},
      {"a long list of options on one line",
       [](int n) {
         return "<select name=\"s\">" + Repeat("<option>o</option>", n) + "</select>\r\n";
       },
       517, 0,
       [](int n) {
         // Without <option selected> the list is no comment of the block.
         return FreeField("<select name=\"s\">" + Repeat("<option>o</option>", n), "s", "");
       },
       14,
       [](int n) {
         Outputs ended = EndsWith(kNoField, kError14);
         ended.out = "<select name=\"s\">" + Repeat("<option>o</option>", n) + "\r\n";
         return ended;
       }},
      {"a selection whose end never comes",
       [](int n) {
         return "<input name=\"vorher\">\r\n<select name=\"endlos\">\r\n" + Repeat(kOption, n);
       },
       1163, 0, [](int) { return kVorher; }, 14, [](int) { return EndsWith(kVorher, kError14); }},
      {"a multiple selection closed on its last line",
       [](int n) {
         return "<select multiple name=\"m\">\r\n" + Repeat(kOption, n) + "</select>\r\n";
       },
       465, 0,
       [](int n) {
         Outputs field;
         field.console = "m \r\nGefunden: 1 Muster\r\n";
         field.out =
             "<select multiple name=\"m\">" + Repeat("<option>Eintrag</option>", n) + "\r\n";
         field.nam = Repeat("mEintrag\r\n", n);
         field.htm = Repeat("\r\n' Optionen: 'Ja' oder 'Nein'.\r\nmEintrag=Nein\r\n", n);
         field.vgl = Repeat("mEintrag=Nein\r\n", n);
         field.vgg = Repeat("mEintrag=Nein [option]\r\n", n);
         return field;
       },
       14,
       [](int n) {
         Outputs ended = EndsWith(kNoField, kError14);
         ended.out =
             "<select multiple name=\"m\">" + Repeat("<option>Eintrag</option>", n) + "\r\n";
         return ended;
       }},
      {"a text area over many lines",
       [](int n) {
         return "<textarea name=\"t\">\r\n" + Repeat("Zeile mit Text\r\n", n) + "</textarea>\r\n";
       },
       797, 0,
       [](int n) {
         Outputs field = kNoField;
         field.console = "t \r\nGefunden: 1 Muster\r\n";
         field.out = "<textarea name=\"t\">" + Repeat("Zeile mit Text", n) + "\r\n";
         return field;
       },
       14,
       [](int n) {
         Outputs ended = EndsWith(kNoField, kError14);
         ended.out = "<textarea name=\"t\">" + Repeat("Zeile mit Text", n) + "\r\n";
         return ended;
       }},
      {"a line joined to a long pending tag",
       [](int n) { return kPendingSelect + std::string(n, 'y') + "\r\n"; }, 3172, 0,
       [](int) { return kVorher; }, 14, [](int) { return EndsWith(kVorher, kError14); }},
      {"a join one byte over 32767",
       [](int n) { return kPendingSelect + std::string(n, 'y') + "\r\n"; }, 9585, 14,
       [](int) { return EndsWith(kVorher, kError14); }, 5,
       [](int) { return EndsWith(kVorher, kError5); }},
      {"a line over the join that the store cannot read",
       [](int n) { return kPendingSelect + std::string(n, 'y') + "\r\n"; }, 10899, 5,
       [](int) { return EndsWith(kVorher, kError5); }, 14,
       [](int) { return EndsWith(kVorher, kError14); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRun(c.page(c.limit - 1), c.statusBelow, c.below(c.limit - 1));
    ExpectRun(c.page(c.limit), c.statusAt, c.at(c.limit));
  }
}

}  // namespace
}  // namespace feldkorb::testing
