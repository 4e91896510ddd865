// Whole runs over pages: the console and all five files, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_helper.h"

namespace feldkorb::testing {
namespace {

// The expected lines of the five output files without their line ends, in the order in which the
// tests' braces fill them. A list left empty demands an empty file.
struct Outputs {
  std::vector<std::string> out, nam, htm, vgl, vgg;
};

// Runs feldkorb on `page` and checks the console and the five files.
void ExpectRun(const std::string& page, const std::string& console, const Outputs& expected,
               int status = 0) {
  ScratchDir dir;
  dir.Write("page.htm", page);
  const auto run = RunFeldkorb(dir.path(), {"page.htm"});
  EXPECT_EQ(run.status, status);
  // The address is masked before the comparison, so the expected text holds ####:#### in its
  // place. The banner is expected ahead of everything else, even when the run ends with an error.
  EXPECT_EQ(MaskAddress(run.out), Banner() + console);
  // The copy of the page must equal all of it, including what stands after a Ctrl-Z and even when
  // the run fails.
  EXPECT_EQ(dir.Read("FELDKORB.INP"), page);
  EXPECT_EQ(dir.Read("FELDKORB.OUT"), CrLf(expected.out));
  EXPECT_EQ(dir.Read("FELDKORB.NAM"), CrLf(expected.nam));
  EXPECT_EQ(dir.Read("FELDMARK.HTM"), CrLf(expected.htm));
  EXPECT_EQ(dir.Read("FELDKORB.VGL"), CrLf(expected.vgl));
  EXPECT_EQ(dir.Read("FELDKORB.VGG"), CrLf(expected.vgg));
}

std::string Example(const std::string& name) { return SourceFile("examples/" + name); }

// Shows how one tag spreads over the files. A multiple selection yields a name for each option,
// built from the field's name and the option's text without blanks: `extras` and "Glas Wasser"
// make extrasGlasWasser. Four tags thus give five names, while the console counts the four.
TEST(Scan, TheWorkedExample) {
  ExpectRun(
      Example("beispiel.html"), CrLf({"vorname bemerkung farbe extras ", "Gefunden: 4 Muster"}),
      {{"<input name=\"vorname\" size=\"20\" alt=\"Ihr Vorname\"",
        "<textarea name=\"bemerkung\" rows=\"3\">keine",
        "<select name=\"farbe\"><option>rot</option><option selected>gruen</option>",
        "<select multiple name=\"extras\" alt=\"Extras\"><option>Glas Wasser</option>"
        "<option>Brot</option>"},
       {"vorname", "bemerkung", "farbe", "extrasGlasWasser", "extrasBrot"},
       {"", "' Ihr Vorname.", "' Freie Eingabe.", "vorname=", "", "' Freie Eingabe.",
        "bemerkung=keine", "", "' Bitte nur eine der 2 Optionen: 'rot', 'gruen'.", "farbe=gruen",
        "", "' Extras.", "' Optionen: 'Ja' oder 'Nein'.", "extrasGlasWasser=Nein", "", "' Extras.",
        "' Optionen: 'Ja' oder 'Nein'.", "extrasBrot=Nein"},
       {"vorname=", "bemerkung=keine", "farbe=gruen", "extrasGlasWasser=Nein", "extrasBrot=Nein"},
       {"vorname= [value]", "bemerkung=keine [value]", "farbe=gruen [option]",
        "extrasGlasWasser=Nein [option]", "extrasBrot=Nein [option]"}});
}

// Each line of the page varies one thing: quoted, bare and absent values, an option with a value
// of its own, options without a selected one, and a tag continued over several lines. A lone CR
// ends a line, a lone LF does not and stays inside the textarea's value. The field `late` is
// missing from all expected lists, because an input follows it on the same line.
TEST(Scan, EveryKindOfValueWithContinuedTagsAndMixedLineEnds) {
  const std::string page =
      "<FORM METHOD=POST>\r\n"
      "<INPUT NAME=\"Kunde\" VALUE=\"Meier\" ALT=\"Ihr Name\">\r\n"
      "<input name=\"plz\" value=12345 size=5>\r\n"
      "<input name=\"leer\" size=\"3\">\r\n"
      "<textarea name=\"t\" rows=\"2\">Hallo</textarea>\r\n"
      "<select name=\"s\"><option>a</option><option selected>b</option></select>\r\n"
      "<select name=\"n\"><option value=\"1\">a</option></select>\r\n"
      "<select name=\"z\" size=\"1\"><option>a</option></select>\r\n"
      "<input name=\"cr\" value=\"x\">\r"
      "<SELECT MULTIPLE NAME=\"Extras\" ALT=Beilagen>\r\n"
      "  <OPTION>Glas Wasser</OPTION>  \r\n"
      "<option> Brot </option>\r\n"
      "</SELECT><input name=\"nach\">\r\n"
      "<input name=\"lf1\" value=\"a\">\n<input name=\"lf2\">\r\n"
      "<textarea name=\"lf3\">a\nb</textarea>\r\n"
      "<select name=\"late\"><option>x</option></select><input name=\"early\">\r\n"
      "</FORM>";
  // The bare ALT value runs to the next blank. The continued lines are joined without a separator,
  // so that blank is the one inside "Glas Wasser", and the label takes in the tag text before it.
  // Both names made from Extras carry this same label.
  const std::string label = "' Beilagen><OPTION>Glas.";
  ExpectRun(
      page,
      CrLf({"Kunde plz leer t s n z cr Extras nach lf1 lf2 lf3 early ", "Gefunden: 14 Muster"}),
      {{"<INPUT NAME=\"Kunde\" VALUE=\"Meier\" ALT=\"Ihr Name\"",
        "<input name=\"plz\" value=12345 size=5", "<input name=\"leer\" size=\"3\"",
        "<textarea name=\"t\" rows=\"2\">Hallo",
        "<select name=\"s\"><option>a</option><option selected>b</option>",
        "<select name=\"n\"><option value=\"1\">a</option>",
        "<select name=\"z\" size=\"1\"><option>a</option>", "<input name=\"cr\" value=\"x\"",
        "<SELECT MULTIPLE NAME=\"Extras\" ALT=Beilagen><OPTION>Glas Wasser</OPTION>"
        "<option> Brot </option>",
        "<input name=\"nach\"", "<input name=\"lf1\" value=\"a\"", "<input name=\"lf2\"",
        "<textarea name=\"lf3\">a\nb", "<input name=\"early\""},
       {"Kunde", "plz", "leer", "t", "s", "n", "z", "cr", "ExtrasGlasWasser", "ExtrasBrot", "nach",
        "lf1", "lf2", "lf3", "early"},
       {"",
        "' Ihr Name.",
        "' Freie Eingabe.",
        "Kunde=Meier",
        "",
        "' Freie Eingabe.",
        "plz=12345",
        "",
        "' Freie Eingabe.",
        "leer=",
        "",
        "' Freie Eingabe.",
        "t=Hallo",
        "",
        "' Bitte nur eine der 2 Optionen: 'a', 'b'.",
        "s=b",
        "",
        "' Freie Eingabe.",
        "n=1",
        "",
        "' Freie Eingabe.",
        "z=",
        "",
        "' Freie Eingabe.",
        "cr=x",
        "",
        label,
        "' Optionen: 'Ja' oder 'Nein'.",
        "ExtrasGlasWasser=Nein",
        "",
        label,
        "' Optionen: 'Ja' oder 'Nein'.",
        "ExtrasBrot=Nein",
        "",
        "' Freie Eingabe.",
        "nach=",
        "",
        "' Freie Eingabe.",
        "lf1=a",
        "",
        "' Freie Eingabe.",
        "lf2=",
        "",
        "' Freie Eingabe.",
        "lf3=a\nb",
        "",
        "' Freie Eingabe.",
        "early="},
       {"Kunde=Meier", "plz=12345", "leer=", "t=Hallo", "s=b", "n=1", "z=", "cr=x",
        "ExtrasGlasWasser=Nein", "ExtrasBrot=Nein", "nach=", "lf1=a", "lf2=", "lf3=a\nb", "early="},
       {"Kunde=Meier [value]", "plz=12345 [value]", "leer= [value]", "t=Hallo [value]",
        "s=b [option]", "n=1 [value]", "z= [value]", "cr=x [value]",
        "ExtrasGlasWasser=Nein [option]", "ExtrasBrot=Nein [option]", "nach= [value]",
        "lf1=a [value]", "lf2= [value]", "lf3=a\nb [value]", "early= [value]"}});
}

// The cases fix the order in which kinds are looked for on a line: input, then textarea, then
// select. Once a tag is found, what stands to its left is passed over, so a select followed by an
// input on the same line is lost, while a select with no other kind after it would be found.
TEST(Scan, TheTagFinderKeepsItsOrderOfKinds) {
  struct Case {
    const char* what;
    std::string page;
    std::vector<std::string> tagList;
    // The console's line of names, with the blank that follows each one.
    std::string names;
  };
  const std::vector<Case> cases = {
      {"an attribute before name hides the field", "<input type=\"text\" name=\"x\">\r\n", {}, ""},
      {"two inputs on one line, left to right",
       "<input name=\"a\"><input name=\"b\">",
       {"<input name=\"a\"", "<input name=\"b\""},
       "a b "},
      {"a later kind before an earlier one is lost",
       "<select name=\"a\"><option>1</option></select><input name=\"b\">",
       {"<input name=\"b\""},
       "b "},
      {"kinds are found in table order, not in the order they stand",
       "<textarea name=\"t\"></textarea><input name=\"i\">\r\n<select name=\"s\"></select>"
       "<textarea name=\"u\">x</textarea>",
       {"<input name=\"i\"", "<textarea name=\"u\">x"},
       "i u "},
      {"a pending tag is taken over by an earlier kind",
       "<select name=\"s\">\r\n<input name=\"i\">\r\n<option>x</option></select>\r\n",
       {"<input name=\"i\""},
       "i "},
      {"a tag still open at the end is dropped",
       "<input name=\"a\">\r\n<textarea name=\"t\">\r\nabc",
       {"<input name=\"a\""},
       "a "},
      {"a continued input joins its lines without a separator",
       "<input name=\"a\"\r\n   size=3>",
       {"<input name=\"a\"size=3"},
       "a "},
      {"select multiple is not a select name",
       "<select multiple name=\"m\"></select>",
       {"<select multiple name=\"m\">"},
       "m "},
  };
  // Each case gets a fresh directory, and `what` is attached to the checks so that a failure tells
  // which page caused it.
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Write("page.htm", c.page);
    const auto run = RunFeldkorb(dir.path(), {"page.htm"});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(dir.Read("FELDKORB.OUT"), CrLf(c.tagList)) << c.what;
    // The count is derived from the expected tag list, so a new case cannot state a count that
    // contradicts it. No report is expected here, hence no masking.
    EXPECT_EQ(run.out, Banner() + CrLf({c.names, "Gefunden: " + std::to_string(c.tagList.size()) +
                                                     " Muster"}))
        << c.what;
  }
}

// The tag is named and counted on the console, but the other four files stay empty. The same kind
// of tag closed on its first line, as `t` is in the test with mixed line ends, fills all five.
TEST(Scan, AContinuedTagWithoutOptionsWritesOnlyItsTagListLine) {
  ExpectRun("<textarea name=\"t\">\r\nText\r\n</textarea>\r\n", CrLf({"t ", "Gefunden: 1 Muster"}),
            {{"<textarea name=\"t\">Text"}, {}, {}, {}, {}});
}

TEST(Scan, APageWithoutFieldsLeavesFiveEmptyFiles) {
  // The name line is written even without a name, which gives the empty line before the count.
  ExpectRun("<p>Kein Formular</p>", CrLf({"", "Gefunden: 0 Muster"}), {});
  ScratchDir dir;
  // The second run finds all five files already filled. They must come out empty, which shows that
  // a run discards old content even when it has nothing to write.
  for (const auto& name : kOutputFiles) {
    dir.Write(name, "from an earlier run\r\n");
  }
  dir.Write("page.htm", "nothing\r\n");
  EXPECT_EQ(RunFeldkorb(dir.path(), {"page.htm"}).status, 0);
  for (const auto& name : kOutputFiles) {
    EXPECT_EQ(dir.Read(name), "") << name;
  }
}

TEST(Scan, AnEmptyInputIsErrorSixtyTwo) {
  const std::string report =
      "\r\nEingabe nach Dateiende in Zeile Keine Zeilennummer in Modul FELDKORB an Adresse "
      "####:####\r\n";
  // The empty expectation still requires the five files to exist: one that is absent would be read
  // as its missing mark and fail the comparison.
  ExpectRun("", report, {}, 62);
  // A Ctrl-Z as the very first byte leaves nothing to read, so the page counts as empty although
  // an input follows. The hex escape ends before the `<`, which is no hex digit.
  ExpectRun("\x1A<input name=\"x\">", report, {}, 62);
}

TEST(Scan, WhatComesAfterTheFirstCtrlZIsNeverRead) {
  ExpectRun("<input name=\"a\">\x1A<input name=\"b\">\r\n", CrLf({"a ", "Gefunden: 1 Muster"}),
            {{"<input name=\"a\""}, {"a"}, {"", "' Freie Eingabe.", "a="}, {"a="}, {"a= [value]"}});
}

TEST(Scan, BinaryAndControlBytesPassUnchanged) {
  // An escape sequence, bytes that are not valid UTF-8 and a control byte. They must reach the
  // console and the files as they are, neither replaced nor dropped.
  const std::string name = "\x1b[31m\x9b\xe4\x01";
  ExpectRun("<input name=\"" + name + "\" value=\"\xff\">\r\n",
            CrLf({name + " ", "Gefunden: 1 Muster"}),
            {{"<input name=\"" + name + "\" value=\"\xff\""},
             {name},
             {"", "' Freie Eingabe.", name + "=\xff"},
             {name + "=\xff"},
             {name + "=\xff [value]"}});
}

// The field before the endless tag is complete in all five files, while the pending tag leaves no
// trace in them. On the console the report begins with its own CR LF, which ends the line of names
// already begun.
TEST(Scan, ATagThatOutgrowsTheStoreIsErrorFourteenAndKeepsWhatCameBefore) {
  std::string page = "<input name=\"vorher\">\r\n<select name=\"endlos\">\r\n";
  // Each line adds 24 bytes to the pending tag, 96,000 in all if nothing stopped it.
  for (int i = 0; i < 4000; ++i) page += "<option>Eintrag</option>\r\n";
  // The umlaut is spelled as two hex escapes. This works because the next letter, r, is no hex
  // digit; a letter from a to f would be drawn into the escape and need a split literal.
  ExpectRun(page,
            "vorher \r\nPlatz f\xc3\xbcr Zeichenkette nicht ausreichend in Zeile Keine "
            "Zeilennummer in Modul FELDKORB an Adresse ####:####\r\n",
            {{"<input name=\"vorher\""},
             {"vorher"},
             {"", "' Freie Eingabe.", "vorher="},
             {"vorher="},
             {"vorher= [value]"}},
            14);
}

// Differs from the test before in how the limit is met. There short lines creep up until the store
// is full, which is error 14; here one long line would take the joined text past the limit in a
// single step, which is error 5.
TEST(Scan, JoiningALongLineToAPendingTagPastTheTextLimitIsErrorFive) {
  std::string page = "<input name=\"vorher\">\r\n<select name=\"endlos\">\r\n";
  for (int i = 0; i < 23; ++i) page += "<option>" + std::string(990, 'x') + "</option>\r\n";
  page += std::string(10000, 'y') + "\r\n";  // 23,400 + 10,000 bytes: more than 32767
  ExpectRun(page,
            "vorher \r\nUnzul\xc3\xa4ssiger Funktionsaufruf in Zeile Keine Zeilennummer in "
            "Modul FELDKORB an Adresse ####:####\r\n",
            {{"<input name=\"vorher\""},
             {"vorher"},
             {"", "' Freie Eingabe.", "vorher="},
             {"vorher="},
             {"vorher= [value]"}},
            5);
}

TEST(Scan, ALongLineOfLfEndsIsOneLineAndOutgrowsTheStore) {
  std::string page;
  // Each piece has 17 bytes and its LF ends no line, so the program faces one line of 85,000
  // bytes. It fails before the line is complete, and so no field at all is expected.
  for (int i = 0; i < 5000; ++i) page += "<input name=\"x\">\n";
  ExpectRun(page,
            "\r\nPlatz f\xc3\xbcr Zeichenkette nicht ausreichend in Zeile Keine Zeilennummer in "
            "Modul FELDKORB an Adresse ####:####\r\n",
            {}, 14);
  // A shorter one is scanned as one line: every field is found.
  page.clear();
  // One hundred fields come to 1,890 bytes. Their names wrap over several console lines, so only
  // the count is looked for.
  for (int i = 0; i < 100; ++i) page += "<input name=\"f" + std::to_string(i) + "\">\n";
  ScratchDir dir;
  dir.Write("page.htm", page);
  const auto run = RunFeldkorb(dir.path(), {"page.htm"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Gefunden: 100 Muster\r\n"), std::string::npos);
}

TEST(Scan, LongLinesAndLongTagsWithinTheStoreAreScanned) {
  std::string options;
  for (int i = 0; i < 300; ++i) options += "<option>Eintrag " + std::to_string(i) + "</option>";
  // Guards the test's own premise: if the options were shortened, the tag would no longer be a
  // long one and the run would prove little.
  ASSERT_GT(options.size(), 8000u);
  ScratchDir dir;
  dir.Write("page.htm",
            std::string(18000, 'p') + "\r\n<select name=\"lang\">" + options + "</select>\r\n");
  const auto run = RunFeldkorb(dir.path(), {"page.htm"});
  EXPECT_EQ(run.status, 0) << run.out;
  // None of the 300 options is selected, so the expected value is empty. The field is also the
  // only one, which shows that the 18,000 bytes before it yielded nothing.
  EXPECT_EQ(dir.Read("FELDKORB.VGL"), "lang=\r\n");
  EXPECT_EQ(dir.Read("FELDMARK.HTM"), "\r\n' Freie Eingabe.\r\nlang=\r\n");
}

TEST(Scan, AFieldTagIsFoundWhereverItStandsAmongShortLines) {
  // Lines of every length before each tag, so that its " name" falls on
  // every offset of the stretches searched ahead and of the 64 KiB pieces
  // read; lines of 255 and 256 bytes, lines whose " name" only the trimmed
  // blanks or the line end would complete, and lines that end in it.
  std::string page;
  std::vector<std::string> names;
  int continued = 0;  // tags whose start pattern ends their first line
  // 140,000 bytes are more than two pieces of 64 KiB, which make 131,072, so tags also lie around
  // both borders. The filler lines take 53 different lengths.
  for (int i = 0; page.size() < 140000; ++i) {
    page += "<p>" + std::string(static_cast<std::size_t>(i % 53), 'x') + "</p>\r\n";
    if (i % 5 == 0) page += std::string(static_cast<std::size_t>(i % 3), ' ');
    if (i % 5 == 0 || i % 11 == 0) {
      // The number in the name makes each field unique and ties a missing one to its place in the
      // page. Odd numbers are written in upper case, even ones in lower case.
      names.push_back("n" + std::to_string(i));
      page += (i % 2 ? "<INPUT NAME=\"" : "<input name=\"") + names.back() + "\">\r\n";
    }
    // Decoys that must not count: a name without a tag, one split by a line end, and a tag start
    // that ends its line without a name.
    if (i % 13 == 0) page += "  name=\"kein\"\r\nx nam\r\ne=\"auch nicht\" <input\r\n";
    if (i % 17 == 0) {
      // This tag is completed only on its second line. Like the continued textarea further up, it
      // is counted but adds no line to FELDKORB.NAM, so it goes into `continued` and not into
      // `names`.
      page += "x <input name\r\n=\"q\">\r\n";
      ++continued;
    }
    if (i % 97 == 0) page += std::string(255 + (i % 2), 'l') + "\r\n";
  }
  ScratchDir dir;
  dir.Write("page.htm", page);
  const auto run = RunFeldkorb(dir.path(), {"page.htm"});
  EXPECT_EQ(run.status, 0);
  const auto tags = names.size() + static_cast<std::size_t>(continued);
  EXPECT_NE(run.out.find("Gefunden: " + std::to_string(tags) + " Muster\r\n"), std::string::npos);
  // Compares names and order, so a field lost at one place cannot be made up for by a false one
  // elsewhere, as it could in the count alone.
  EXPECT_EQ(dir.Read("FELDKORB.NAM"), CrLf(names));
}

TEST(Scan, LongLinesOfNamesWrapByTheItemRule) {
  std::string page, names;
  for (int i = 0; i < 30; ++i) page += "<input name=\"feld" + std::to_string(i) + "\">\r\n";
  ScratchDir dir;
  dir.Write("page.htm", page);
  const auto run = RunFeldkorb(dir.path(), {"page.htm"});
  EXPECT_EQ(run.status, 0);
  // feld0 ... feld29, each with its blank, filled into lines of at most 80.
  std::string expected, line;
  // The rule written out: an item that does not fit into the rest of the 80 columns starts a new
  // line. feld0 to feld9 take 60 columns, feld10 and feld11 bring that to 74, and feld12 needs 7
  // where 6 are left, so it moves down. `line` never exceeds 80, so the unsigned subtraction
  // cannot wrap.
  for (int i = 0; i < 30; ++i) {
    const std::string item = "feld" + std::to_string(i) + " ";
    if (!line.empty() && item.size() > 80 - line.size()) {
      expected += line + "\r\n";
      line.clear();
    }
    line += item;
  }
  // The last line is not full, but it is ended all the same before the count is written.
  expected += line + "\r\n";
  EXPECT_EQ(run.out, Banner() + expected + "Gefunden: 30 Muster\r\n");
}

// Together the three strings come to 27,000 + 15,500 + 15,500 = 58,000 bytes. The page holds no
// tag, so the failure comes from the line alone, and all five files stay empty.
TEST(Scan, ATrimmedLineIsChargedBesideTheLineItReplaces) {
  // 27,000 bytes read, 15,500 after trimming: the line as read and both
  // trimmed copies do not fit into the store together.
  ExpectRun(std::string(15500, 'x') + std::string(11500, ' ') + "\r\n",
            "\r\nPlatz f\xc3\xbcr Zeichenkette nicht ausreichend in Zeile Keine Zeilennummer in "
            "Modul FELDKORB an Adresse ####:####\r\n",
            {}, 14);
}

}  // namespace
}  // namespace feldkorb::testing
