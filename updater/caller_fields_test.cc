// Cutting the caller entry into the banner's words.

#include "updater/caller_fields.h"

#include "updater/updater_fixture_test.h"

namespace tovrin::testing {
namespace {

TEST(CallerFieldsTest, DaysGetTheirSuffix) {
  const struct {
    int day;
    const char* text;
  } kCases[] = {{1, "1st"},   {21, "21st"}, {31, "31st"}, {2, "2nd"},   {22, "22nd"},
                {3, "3rd"},   {23, "23rd"}, {4, "4th"},   {11, "11th"}, {12, "12th"},
                {13, "13th"}, {0, "0th"},   {30, "30th"}};
  for (const auto& c : kCases) EXPECT_EQ(DayText(c.day), c.text) << c.day;
}

using CallTimesTest = UpdaterTest;

// Date and times come from fixed positions: mm-dd-yy (hh:mm) in the logon
// line, (hh:mm) at the same place in the last line.
TEST_F(CallTimesTest, DateAndTimesFromFixedPositions) {
  struct Case {
    const char* logon;
    const char* logoff;
    const char* month;
    const char* day;
    const char* year;
    const char* logon_time;
    const char* logon_meridiem;
    const char* logoff_time;
    const char* logoff_meridiem;
  };
  const Case kCases[] = {
      {"01-05-91 (13:45)", "01-05-91 (14:07)", "January", "5th", "1991", "1:45", "PM", "2:07",
       "PM"},
      {"12-22-90 (00:05)", "12-22-90 (12:30)", "December", "22nd", "1990", "12:05", "AM", "12:30",
       "PM"},
      {"02- 5-26 (09:00)", "02-05-26 (23:59)", "February", "5th", "2026", "9:00", "AM", "11:59",
       "PM"},
      {"03-5 -00 (12:00)", "03-05-00 (00:00)", "March", "0th", "2000", "12:00", "PM", "12:00",
       "AM"},
      {"11-30-79 (11:10)", "11-30-80 (01:10)", "November", "30th", "2079", "11:10", "AM", "1:10",
       "AM"},
      {"00-01-80 (13:45)", "", "---", "1st", "1980", "1:45", "PM", "12:", "AM"},
      {"13-01-99 ( 7:05)", "xxxxxxxxxx 7:5", "---", "1st", "1999", "7:05", "AM", "7:5", "AM"},
      {"ab-01- 9 (-3:05)", "", "---", "1st", "2009", "-3:05", "AM", "12:", "AM"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.logon);
    Updater updater(console_);
    UpdaterTestAccess::SetCallerLines(updater, c.logon, c.logoff);
    updater.ParseCallTimes();
    EXPECT_EQ(updater.word(17), c.month);
    EXPECT_EQ(updater.word(18), c.day);
    EXPECT_EQ(updater.word(19), c.year);
    EXPECT_EQ(updater.word(21), c.logon_time);
    EXPECT_EQ(updater.word(22), c.logon_meridiem);
    EXPECT_EQ(updater.word(24), c.logoff_time);
    EXPECT_EQ(updater.word(25), c.logoff_meridiem);
  }
}

TEST(CallerFieldsTest, CallerTextGivesNameSpeedAndCity) {
  struct Case {
    const char* text;
    const char* name;
    const char* speed;
    bool error_corrected;
    const char* city;
    bool new_user;
  };
  const Case kCases[] = {
      {"JOE SYSOP (38400E) (G) ANYTOWN, U.S.A.      ", "JOE SYSOP", "38400", true,
       "ANYTOWN, U.S.A.", false},
      {"JOE SYSOP (2400) (G) DULUTH, MN", "JOE SYSOP", "2400", false, "DULUTH, MN", false},
      {"ANN (9600) (G) NEW USER", "ANN", "9600", false, "a New User", true},
      {"ANN (9600) (G) BRAND NEW USERVILLE", "ANN", "9600", false, "a New User", true},
      {"ANN (9600) (G) new user", "ANN", "9600", false, "new user", false},
      {"ANN (9600) (G) SPRING  VALLEY", "ANN", "9600", false, "SPRING", false},
      {"ANN (E9600) (G) X", "ANN", "E960", true, "X", false},
      {"NO BRACKETS AT ALL  ", "", "", false, "ACKETS AT ALL", false},
      {"ANN (9600 G DULUTH", "ANN", "", false, "G DULUTH", false},
      {"(2400) (G) X", "", "2400", false, "X", false},
      {"A(2400) (G) X", "", "2400", false, "X", false},
      {"", "", "", false, "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const CallerText caller = ReadCallerText(c.text);
    EXPECT_EQ(caller.name, c.name);
    EXPECT_EQ(caller.speed, c.speed);
    EXPECT_EQ(caller.error_corrected, c.error_corrected);
    EXPECT_EQ(caller.city, c.city);
    EXPECT_EQ(caller.new_user, c.new_user);
  }
}

using CallerDetailsTest = UpdaterTest;

TEST_F(CallerDetailsTest, MultiNodeFlagMovesTheCallerText) {
  const struct {
    const char* flag;
    const char* name;
    const char* node;
  } kCases[] = {
      {"Y", "MARTHA KOVACS", "Node 2"},   {"y", "MARTHA KOVACS", "Node 2"},
      {"Yy", "MARTHA KOVACS", "Node 2"},  {"", "2) MARTHA KOVACS", "Node"},
      {" ", "2) MARTHA KOVACS", "Node"},  {"N", "2) MARTHA KOVACS", "Node"},
      {"Y ", "2) MARTHA KOVACS", "Node"}, {"yes", "2) MARTHA KOVACS", "Node"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flag);
    Updater updater(console_);
    updater.configuration().multi_node_flag = c.flag;
    UpdaterTestAccess::SetCallerLines(
        updater, "12-19-26 (21:04) (2) MARTHA KOVACS (14400E) (G) DULUTH, MN", "");
    updater.ParseCallerDetails();
    EXPECT_EQ(updater.word(6), c.name);
    EXPECT_EQ(updater.word(7), "from");
    EXPECT_EQ(updater.word(8), "DULUTH, MN");
    EXPECT_EQ(updater.word(11), c.node);
    EXPECT_EQ(updater.word(14), "14400");
    EXPECT_EQ(updater.word(15), "Baud (ARQ)");
  }
}

// Name and city are the caller's own typing: the host would act on any "@"
// code or macro in them, and on control characters, on everyone's screen.
TEST_F(CallerDetailsTest, CallerTypedTextIsInert) {
  const struct {
    const char* logon;
    const char* name;
    const char* city;
    const char* from;
    const char* speed;
  } kCases[] = {
      {"12-19-26 (21:04)  @X07@CLS@MALLORY (2400) (G) @BEEP@@MORE@TOWN", "X07CLSMALLORY",
       "BEEPMORETOWN", "from", "2400"},
      {"12-19-26 (21:04)  EVE\x1B[2J\x07 (2400) (G) NOW\x7FHERE", "EVE[2J", "NOWHERE", "from",
       "2400"},
      {"12-19-26 (21:04)  EVE (2400) (G) @NEW USER@", "EVE", "a New User", "as", "2400"},
      {"12-19-26 (21:04)  EVE (@CLS@) (2400) (G) TOWN", "EVE", "0) (G) TOWN", "from", "CLS"},
      {"12-19-26 (21:04)  JOHN O'NEIL-SMITH (2400) (G) ST. JOHN'S, NF", "JOHN O'NEIL-SMITH",
       "ST. JOHN'S, NF", "from", "2400"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.logon);
    Updater updater(console_);
    UpdaterTestAccess::SetCallerLines(updater, c.logon, "");
    updater.ParseCallerDetails();
    EXPECT_EQ(updater.word(6), c.name);
    EXPECT_EQ(updater.word(8), c.city);
    EXPECT_EQ(updater.word(7), c.from);
    EXPECT_EQ(updater.word(14), c.speed);
  }
}

}  // namespace
}  // namespace tovrin::testing
