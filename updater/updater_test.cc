// The run sequence as a whole: what the screen shows, the exit status and
// the files, for every way a run ends.

#include <cstdlib>
#include <string>

#include "updater/updater_fixture_test.h"

namespace tovrin::testing {
namespace {

const std::string kExampleColours =
    ColourList({11, 11, 11, 11, 11, 14, 11, 14, 11, 10, 14, 10, 11, 14,
                11, 11, 14, 14, 14, 11, 14, 14, 11, 14, 14, 15, 15});

// `blanks` is the padding on an 80-column line, counted without the @X codes. The first banner
// line shows 52 characters, 54 with its outer blanks: (80 - 54) / 2 = 13. Halves round up, so a
// width of 47 gives 17.
std::string Centred(int blanks, const std::string& text) {
  return std::string(blanks, ' ') + " " + text + " ";
}

using RunTest = UpdaterTest;

// The two announcements the banner is designed around, from the caller log
// through to the bytes of the rebuilt security file.
TEST_F(RunTest, WorkedExamplesFromCallerLogToSecurityFile) {
  struct Case {
    const char* flag;
    const char* logon;
    const char* logoff;
    std::string lines[3];
  };
  // The cases cover both node flags and the edges of the 12-hour clock: 00:05 becomes 12:05 AM,
  // 12:30 stays 12:30 PM and 13:45 becomes 1:45 PM. The E after the speed turns into "(ARQ)", and
  // NEW USER in place of a town changes the wording.
  const Case kCases[] = {
      {"N",
       "01-05-91 (13:45)  JOE SYSOP (38400E) (G) ANYTOWN, U.S.A.",
       "01-05-91 (14:07)  JOE SYSOP Off Normally",
       {Centred(13,
                "@X0BThe @X0BLast @X0BUser @X0BOn @X0BWas: @X0EJOE SYSOP @X0Bfrom "
                "@X0EANYTOWN, U.S.A."),
        Centred(20, "@X0BAt @X0E38400 @X0BBaud (ARQ) @X0Bon @X0EJanuary @X0E5th @X0E1991"),
        Centred(28, "@X0Bfrom @X0E1:45 @X0EPM @X0Bto @X0E2:07 @X0EPM")}},
      {"Y",
       "12-22-90 (00:05) (2) JOE SYSOP (38400) (G) NEW USER",
       "12-22-90 (12:30) (2) JOE SYSOP Off Normally",
       {Centred(17,
                "@X0BThe @X0BLast @X0BUser @X0BOn @X0BWas: @X0EJOE SYSOP @X0Bas @X0Ea New User"),
        Centred(15,
                "@X0BOn @X0A[ @X0ENode 2 @X0A] @X0Bat @X0E38400 @X0BBaud @X0Bon @X0EDecember "
                "@X0E22nd @X0E1990"),
        Centred(27, "@X0Bfrom @X0E12:05 @X0EAM @X0Bto @X0E12:30 @X0EPM")}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flag);
    // A new directory, screen and Updater for each case, so that nothing left by the first can
    // satisfy the checks of the second.
    ScopedBoardDirectory board;
    MemoryBackend backend;
    Console console(backend);
    Updater updater(console);
    WriteConfiguration("GEN", "CALLER", "10      *", c.flag, kExampleColours);
    WriteFile("CALLER", CallerLog({"*", c.logon, "      Caller Number: 1", c.logoff, "*"}));
    WriteFile("GEN/10.TMP", "Welcome!\r\n");

    updater.Run();

    EXPECT_EQ(ReadFile("GEN/10"),
              "Welcome!\r\n" + c.lines[0] + "\r\n" + c.lines[1] + "\r\n" + c.lines[2] + "\r\n\r\n");
    // Eight colour codes of 4 bytes add 32 to the 52 visible characters, padding and outer blanks
    // 15 more: 99. The second case has 45 + 32 + 19 = 96.
    EXPECT_EQ(c.lines[0].size(), c.flag == std::string("N") ? 99u : 96u);
    EXPECT_EQ(console.screen().RowUtf8(7), " Tovrin v4.01, For PCBoard 14.5, 01-05-91");
    EXPECT_EQ(console.screen().RowUtf8(10), " Updating Text files: 10");
    EXPECT_EQ(console.screen().RowUtf8(13), " <Courtesy of Quenwick>");
    EXPECT_FALSE(console.direct_writing());
  }
}

// The file of the configuration example, drive letter and all: the paths
// are DOS paths on drive C, which the sysop maps to a directory.
TEST_F(RunTest, ExampleConfigurationFileOnMappedDrive) {
  std::string colours = ColourField("4");
  for (int i = 2; i <= 27; ++i) colours += ColourField(i == 6 ? "14" : "15");
  WriteFile("TOVRIN.CFG", "C:\\PCB\\GEN\r\nC:\\PCB\\CALLER\r\nSEC10   NEWUSER        *\r\nN\r\n" +
                              colours + "\r\n");
  // The first four lines take 12 + 15 + 26 + 3 bytes, and 27 colour fields of 5 with their line
  // end 137. A wrong field width shows here, before the updater runs.
  ASSERT_EQ(ReadFile("TOVRIN.CFG").size(), 193u);
  ASSERT_EQ(setenv("TOVRIN_DRIVE_C", board_.path().c_str(), 1), 0);
  WriteFile("PCB/CALLER",
            CallerLog({"*", "01-05-91 (13:45)  JOE SYSOP (38400E) (G) ANYTOWN, U.S.A.",
                       "01-05-91 (14:07)  JOE SYSOP Off Normally", "*"}));
  // With an empty template SEC10 holds the banner alone, so its bytes can serve below as the
  // expected tail of NEWUSER.
  WriteFile("PCB/GEN/SEC10.TMP", "");
  WriteFile("PCB/GEN/NEWUSER.TMP", "New here?\r\n");

  const int status = Run();
  // Cleared before the checks, so that the mapping does not reach later tests in this process.
  unsetenv("TOVRIN_DRIVE_C");

  EXPECT_EQ(status, 0);
  EXPECT_EQ(Row(10), " Updating Text files: SEC10 NEWUSER");
  const std::string sec10 = ReadFile("PCB/GEN/SEC10");
  EXPECT_EQ(sec10.substr(0, sec10.find("\r\n")),
            Centred(13,
                    "@X04The @X0FLast @X0FUser @X0FOn @X0FWas: @X0EJOE SYSOP @X0Ffrom "
                    "@X0FANYTOWN, U.S.A."));
  EXPECT_EQ(ReadFile("PCB/GEN/NEWUSER"), "New here?\r\n" + sec10);
}

TEST_F(RunTest, MissingConfigurationShowsOnlyItsReport) {
  WriteFile("GEN/10", "old");
  // The report ends the run by throwing ProgramEnd with status 0, before the title is written, so
  // row 12 is the only one shown.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ShownRows(), "12:     Unable to Locate configuration file,  Aborting!\n");
  EXPECT_EQ(Colours(12, 5, 47), std::string(47, 'C'));
  EXPECT_EQ(backend_.bells(), 1);
  EXPECT_EQ(ReadFile("GEN/10"), "old");
}

TEST_F(RunTest, SkippedEntryShowsTitleOnlyAndChangesNothing) {
  WriteConfiguration("GEN", "CALLER", "10      *", "", kExampleColours);
  WriteFile("CALLER", CallerLog({"*", "01-05-91 (13:45)  SYSOP (Local) (G) HERE",
                                 "01-05-91 (14:07)  SYSOP Off Normally", "*"}));
  WriteFile("GEN/10.TMP", "template");
  WriteFile("GEN/10", "old");
  // A skipped caller makes the run return right after the title, before any template is read; that
  // still counts as status 0.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ShownRows(), "7:  Tovrin v4.01, For PCBoard 14.5, 01-05-91\n");
  EXPECT_EQ(ReadFile("GEN/10"), "old");
}

TEST_F(RunTest, EmptyFileListShowsLabelAndCourtesyLine) {
  // The star in the first slot leaves nothing to rebuild, yet the closing stages still run.
  WriteConfiguration("GEN", "CALLER", "*       ", "", kExampleColours);
  WriteFile("CALLER", CallerLog({"*", "01-05-91 (13:45)  JOE (2400) (G) X", "end", "*"}));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ShownRows(),
            "7:  Tovrin v4.01, For PCBoard 14.5, 01-05-91\n"
            "10:  Updating Text files:\n"
            "13:  <Courtesy of Quenwick>\n");
  EXPECT_EQ(Colours(10, 2, 20), std::string(20, 'A'));
  EXPECT_EQ(Colours(13, 2, 22), std::string(22, 'F'));
}

class BlueScreenRunTest : public UpdaterTest {
 protected:
  BlueScreenRunTest() : UpdaterTest(0x1E) {}  // yellow on blue at start
};

TEST_F(BlueScreenRunTest, TitleAndCourtesyInWhiteOnTheStartBackground) {
  WriteConfiguration("GEN", "CALLER", "*", "", "");
  WriteFile("CALLER", CallerLog({"*", "01-05-91 (13:45)  JOE (2400) (G) X", "end", "*"}));
  EXPECT_EQ(Run(), 0);
  const Screen& screen = console_.screen();
  // White replaces only the low digit, the foreground; the high digit keeps the starting blue, so
  // 1E becomes 1F.
  EXPECT_EQ(screen.At(2, 7).attr, 0x1F);
  EXPECT_EQ(screen.At(2, 13).attr, 0x1F);
  EXPECT_EQ(screen.At(80, 25).attr, 0x1E);  // cleared in the start attribute
}

}  // namespace
}  // namespace tovrin::testing
