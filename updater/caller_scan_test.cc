// Finding the newest entry of the caller log, and the phrases that keep an
// entry from being announced.

#include "updater/caller_scan.h"

#include <filesystem>

#include "updater/updater_fixture_test.h"

namespace tovrin::testing {
namespace {

constexpr const char* kLogon = "12-19-26 (21:04)  MARTHA KOVACS (14400E) (G) DULUTH, MN";
constexpr const char* kLogoff = "12-19-26 (21:27)  MARTHA KOVACS Off Normally";

// Drops the last two characters of the record, its CR LF, which leaves the 62 that the scan is
// expected to keep as the logon line.
std::string Line62(std::string_view text) { return CallerRecord(text).substr(0, 62); }

using ScanTest = UpdaterTest;

TEST_F(ScanTest, FindsLogonLineAndLastLine) {
  struct Case {
    const char* what;
    std::string log;
    std::string logon;  // 62 characters, or " "
    std::string last;   // a whole 64-byte record
  };
  const std::string sep = CallerRecord("*");
  // In the first log of eight records the scan starts at record 8 - 2 = 6, the logoff, and goes
  // back to the separator at 2, so the logon is record 3. The partial record adds 16 bytes to four
  // whole records: 272 / 64 is still 4, and the start stays at record 2.
  const Case kCases[] = {
      {"entry of several records",
       CallerLog({"*", "old", "*", kLogon, "      Caller Number: 7", "      Access Denied", kLogoff,
                  "*"}),
       Line62(kLogon), CallerRecord(kLogoff)},
      {"final record plays no part", CallerLog({"*", kLogon, kLogoff, "Local Abnormally"}),
       Line62(kLogon), CallerRecord(kLogoff)},
      {"partial record at the end ignored",
       CallerLog({"*", kLogon, kLogoff, "*"}) + "12-19-26 (22:00)", Line62(kLogon),
       CallerRecord(kLogoff)},
      {"last line is a separator", CallerLog({"*", kLogon, kLogoff, "*", "x"}), " ", sep},
      {"entry of one record", CallerLog({"*", kLogoff, "*"}), " ", CallerRecord(kLogoff)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteConfiguration("GEN", "CALLER", "*", "", "");
    WriteFile("CALLER", c.log);
    // The cases share one updater_, so the configuration is loaded again for each. The two cases
    // that expect " " run after others that found a logon line, and so would also catch one
    // carried over.
    updater_.LoadConfiguration();
    ASSERT_EQ(RunStage([this] { updater_.ScanCallerFile(); }), 0);
    EXPECT_EQ(updater_.logon_line(), c.logon);
    EXPECT_EQ(updater_.last_line(), c.last);
  }
}

// A log with no entry to read runs into its start: a read error, and the
// security files are left alone.
TEST_F(ScanTest, LogWithoutEntryEndsWithReadError) {
  // The backward scan starts at -2 for the first two logs, at -1 for the single record, and at
  // record 1 for the last log, where it passes record 0 without meeting a separator.
  const struct {
    const char* what;
    std::string log;
  } kCases[] = {
      {"empty", ""},
      {"partial record only", "12-19-26 (22:00)"},
      {"one record", CallerLog({"*"})},
      {"no separator", CallerLog({kLogon, kLogoff, "x"})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteConfiguration("GEN", "CALLER", "10      *", "", "");
    WriteFile("CALLER", c.log);
    WriteFile("GEN/10.TMP", "template");
    WriteFile("GEN/10", "old");
    // The read error strikes in the scan, before the listed files are reached, so the old content
    // stays and the directory holds no additional file.
    EXPECT_EQ(Run(), 100);
    EXPECT_EQ(ReadFile("GEN/10"), "old");
    EXPECT_EQ(ListDirectory("GEN"), "10 10.TMP");
  }
}

TEST_F(ScanTest, UnreadableLogIsReportedOnRow10) {
  const struct {
    const char* value;
    const char* row;
  } kCases[] = {
      {"NOWHERE\\CALLER", " Unable to Locate Caller File: NOWHERE\\CALLER  Aborting!"},
      {"", " Unable to Locate Caller File:   Aborting!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    ScopedBoardDirectory board;
    // Each case gets its own screen and updater, because the rows, the cursor and the bell count
    // are compared as absolute values.
    MemoryBackend backend;
    Console console(backend);
    Updater updater(console);
    WriteConfiguration("GEN", c.value, "*", "", "");
    EXPECT_EQ(RunStage([&] { updater.Run(); }), 0);
    EXPECT_EQ(console.screen().RowUtf8(7), " Tovrin v4.01, For PCBoard 14.5, 01-05-91");
    EXPECT_EQ(console.screen().RowUtf8(10), c.row);
    EXPECT_EQ(console.screen().RowColours(10).substr(1, 10), "CCCCCCCCCC");
    EXPECT_EQ(backend.bells(), 1);
    EXPECT_EQ(console.screen().cursor_y(), 11);  // the line end comes after the report
  }
}

// A busy board's log grows without end; the newest entry is still found
// behind gigabytes of older calls (left sparse here).
TEST_F(ScanTest, HugeLogIsReadFromItsEnd) {
  const std::uint64_t older_calls = 5ull << 30;  // 5 GiB, far past any 16- or 32-bit count
  // The older part is 83,886,080 whole records, so this tail begins on a record boundary. With its
  // four records the scan starts at record 83,886,082, the logoff.
  const std::string tail = CallerLog({"*", kLogon, kLogoff, "*"});
  WriteFile("CALLER", "");
  std::filesystem::resize_file("CALLER", older_calls);
  {
    std::FILE* log = std::fopen("CALLER", "ab");
    ASSERT_NE(log, nullptr);
    std::fwrite(tail.data(), 1, tail.size(), log);
    std::fclose(log);
  }
  updater_.configuration().caller_file = "CALLER";
  ASSERT_EQ(RunStage([this] { updater_.ScanCallerFile(); }), 0);
  EXPECT_EQ(updater_.logon_line(), Line62(kLogon));
  EXPECT_EQ(updater_.last_line(), CallerRecord(kLogoff));
}

TEST(SkipPhraseTest, PhrasesMatchExactlyInEitherLine) {
  struct Case {
    std::string text;
    bool skipped;
  };
  std::vector<Case> cases;
  for (auto phrase : kSkipPhrases) cases.push_back({"x " + std::string(phrase) + " y", true});
  const Case kMore[] = {
      {"12-19-26 (21:04)  MARTHA KOVACS (14400E) (G) DULUTH, MN", false},
      {"SYSOP (Locality)", true},  // inside a longer word
      {"SYSOP (LOCAL)", false},
      {"SYSOP (local)", false},
      {"Sorry, minimum supported baud rate", false},  // one blank after the comma
      {"MARTHA KOVACS Off Normally", false},
      {"MARTHA KOVACS Off abnormally", false},
  };
  cases.insert(cases.end(), std::begin(kMore), std::end(kMore));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // "plain" holds no phrase, so the outcome rests on the text alone, first as the logon line and
    // then as the last line.
    EXPECT_EQ(ContainsSkipPhrase(c.text, "plain"), c.skipped);
    EXPECT_EQ(ContainsSkipPhrase("plain", c.text), c.skipped);
  }
}

TEST_F(ScanTest, PhraseInMiddleRecordDoesNotSkip) {
  // Six records start the scan at record 4, the logoff, and the logon is record 1. The phrases
  // stand in records 2 and 3, which are neither of the two lines compared.
  WriteFile("CALLER", CallerLog({"*", kLogon, "      Automatic Disconnect Completed!",
                                 "      Local", kLogoff, "*"}));
  updater_.configuration().caller_file = "CALLER";
  ASSERT_EQ(RunStage([this] { updater_.ScanCallerFile(); }), 0);
  EXPECT_FALSE(updater_.HasSkipPhrase());
}

}  // namespace
}  // namespace tovrin::testing
