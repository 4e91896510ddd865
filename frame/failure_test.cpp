/*
 * Checks how a run ends: the report and exit status of a fatal error, the end-of-run actions, and
 * the end on a break request. Each run is carried out inside InRun, which hands back its status
 * and console output, so the test goes on after an end that would otherwise close the process.
 * What the actions did is read from carriedOut, which a test must clear before its run because it
 * outlives it.
 */
#include "frame/failure.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "frame/test_support.h"
#include "frame/text.h"

namespace feldkorb {
namespace {

using testing::InRun;

// The groups are the message, the segment and the offset. A dot matches neither CR nor LF, and
// regex_match needs the whole output, so a second report or stray text fails the match.
const std::regex kReport(
    "\r\n(.*) in Zeile Keine Zeilennummer in Modul FELDKORB an Adresse "
    "([0-9A-F]{4}):([0-9A-F]{4})\r\n");

TEST(FatalError, WritesTheReportAndEndsWithTheErrorNumber) {
  const auto ended = InRun([] { FatalError(kFileNotFound); });
  EXPECT_EQ(ended.status, 53);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(ended.out, match, kReport)) << ended.out;
  EXPECT_EQ(match[1], "Datei nicht gefunden");

  // Error has int as its fixed underlying type, so a number outside the list is a valid value; it
  // gets the fallback message but still becomes the exit status.
  const auto unknown = InRun([] { FatalError(static_cast<Error>(200)); });
  EXPECT_EQ(unknown.status, 200);
  ASSERT_TRUE(std::regex_match(unknown.out, match, kReport));
  EXPECT_EQ(match[1], "Fehler kann nicht ausgegeben werden");
}

TEST(FatalError, KnowsEveryMessage) {
  const std::vector<std::pair<int, std::string>> table = {
      {5, "Unzulässiger Funktionsaufruf"},
      {6, "Überlauf"},
      {7, "Speicherkapazität reicht nicht aus"},
      {14, "Platz für Zeichenkette nicht ausreichend"},
      {24, "Laufzeitfehler am Gerät"},
      {25, "Gerätefehler"},
      {27, "Papier zu Ende"},
      {52, "Falscher Dateiname oder Dateinummer"},
      {53, "Datei nicht gefunden"},
      {54, "Falscher Dateimodus"},
      {55, "Datei bereits geöffnet"},
      {57, "Geräte-E/A-Fehler"},
      {61, "Diskette/Festplatte voll"},
      {62, "Eingabe nach Dateiende"},
      {67, "Zu viele Dateien"},
      {68, "Gerät nicht verfügbar"},
      {70, "Zugriff nicht gestattet"},
      {71, "Diskette nicht bereit"},
      {72, "Datenträgerfehler"},
      {75, "Pfad-/Datei-Zugriffsfehler"},
      {76, "Pfad nicht gefunden"},
      {1, "Fehler kann nicht ausgegeben werden"},
      {56, "Fehler kann nicht ausgegeben werden"},
  };
  for (const auto& [number, message] : table) EXPECT_EQ(ErrorMessage(number), message) << number;
}

// The unit tests' own check that a step ran to its end: an early end fails
// it and is named.
TEST(RunsThrough, FailsWhenTheRunEndsEarly) {
  EXPECT_TRUE(testing::RunsThrough([] {}));
  // A negative length is an illegal call in LeftText and ends the run with 5, the number looked
  // for in the message below.
  const ::testing::AssertionResult early = testing::RunsThrough([] { LeftText("a", -1); });
  EXPECT_FALSE(early);
  EXPECT_NE(std::string(early.message()).find("the run ended with 5"), std::string::npos)
      << early.message();
}

TEST(FatalError, TheLocationIsFixedPerCallSite) {
  auto address = [](const std::string& out) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(out, match, kReport)) << out;
    // Copies, because the match only points into `out`, which belongs to a temporary at the calls
    // below.
    return std::make_pair(match[2].str(), match[3].str());
  };
  auto failAt = [](int which) {
    const auto ended = InRun([which] {
      // The two calls must stay on lines of their own: the offset is a hash of file name and line,
      // so on one line both would report the same address.
      if (which == 0) LeftText("a", -1);
      if (which == 1) MidText("a", 0);
    });
    EXPECT_EQ(ended.status, 5) << which;
    return ended;
  };
  const auto first = address(failAt(0).out);
  const auto again = address(failAt(0).out);
  const auto other = address(failAt(1).out);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.first, other.first);  // one segment for the run
  EXPECT_NE(first.second, other.second);
}

// At namespace scope because AtEndOfRun takes a plain function pointer, and a lambda with captures
// does not convert to one.
std::vector<std::string> carriedOut;
int failuresLeft = 0;

TEST(EndOfRun, ActionsRunInTheOrderOfRegistration) {
  carriedOut.clear();
  const auto ended = InRun([] {
    AtEndOfRun([] { carriedOut.push_back("first"); });
    AtEndOfRun([] { carriedOut.push_back("second"); });
    EndRun();
  });
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(carriedOut, (std::vector<std::string>{"first", "second"}));
}

// One report: a full medium under several files as the run ends was
// reported once for each of them.
TEST(EndOfRun, AFailureWhileEndingIsNotReportedAgainAndTheRestStillRuns) {
  carriedOut.clear();
  failuresLeft = 1;
  const auto ended = InRun([] {
    AtEndOfRun([] {
      // The first pass takes the count from 1 to 0 and fails. FatalError sees a run already ending
      // with 75 and goes back into the closing without a report; as the action had not been
      // counted as done, it is carried out again, now gets past this line and records "closing".
      if (failuresLeft-- > 0) FatalError(kDiskFull);
      carriedOut.push_back("closing");
    });
    AtEndOfRun([] { carriedOut.push_back("after"); });
    FatalError(kPathFileAccess);
  });
  EXPECT_EQ(ended.status, 75);
  ASSERT_GT(ended.out.size(), 2u);
  EXPECT_EQ(ended.out.substr(2, 26), "Pfad-/Datei-Zugriffsfehler");
  // Searched from behind the leading CR LF, the next one must be the last two bytes; a second
  // report would put one earlier.
  EXPECT_EQ(ended.out.find("\r\n", 2), ended.out.size() - 2) << "reported twice:\n" << ended.out;
  EXPECT_EQ(carriedOut, (std::vector<std::string>{"closing", "after"}));

  // A normal end that fails while closing is a failure, not a success.
  failuresLeft = 1;
  // The status is still 0 when the action fails, so this failure does set it, to 61, before the
  // closing resumes.
  EXPECT_EQ(InRun([] {
              AtEndOfRun([] {
                if (failuresLeft-- > 0) FatalError(kDiskFull);
              });
              EndRun();
            }).status,
            61);
}

TEST(BreakCheck, ABreakRequestEndsTheRunAtTheNextOperation) {
  // The statuses are 128 plus the signal's number: 2, 15 and 1.
  for (const auto& [signo, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
    carriedOut.clear();
    bool finished = false;
    const auto ended = InRun([&, signo = signo] {
      AtEndOfRun([] { carriedOut.push_back("closed"); });
      raise(signo);
      // raise returns only after the handler has run, so the request is already pending here;
      // LeftText is the first operation to look for it.
      finished = true;  // no operation yet: the run goes on
      LeftText("abc", 1);
      carriedOut.push_back("not reached");
    });
    EXPECT_TRUE(finished);
    EXPECT_EQ(ended.status, status);
    EXPECT_EQ(ended.out, "*Unterbrochen*");
    EXPECT_EQ(carriedOut, std::vector<std::string>{"closed"});
  }
}

}  // namespace
}  // namespace feldkorb
