/*
 * Runs the steps of the board data import against small files in the test's directory, then checks
 * the stored settings and the screen. The steps go to Run as a list and keep the order frame,
 * question, PCBOARD.DAT, security list, because the question stores the directory the board file
 * is read from, and the board file names the security list. A test that skips a step puts the
 * setting it would have stored in place by hand.
 */
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "config/configuration.h"
#include "runtime/run_error.h"
#include "setup/setup_fixture_test.h"

namespace tovrin {
namespace {

using BoardImportTest = SetupTest;

// Pointers to the steps, so that a test can run just the ones it needs and in the order it gives
// them.
constexpr auto kFrame = &tovrin::Setup::DrawFrame;
constexpr auto kAsk = &tovrin::Setup::AskBoardDirectory;
constexpr auto kBoard = &tovrin::Setup::ReadBoardFile;
constexpr auto kList = &tovrin::Setup::ReadSecurityList;

// A PCBOARD.DAT of `line_count` lines, CR LF after each: the lines given in
// `lines`, plausible filler elsewhere.
std::string BoardFile(const std::map<int, std::string>& lines, int line_count = 91) {
  std::string bytes;
  for (int n = 1; n <= line_count; ++n) {
    const auto found = lines.find(n);
    bytes += (found != lines.end() ? found->second : "-1") + "\r\n";
  }
  return bytes;
}

std::string Slots(std::initializer_list<const char*> names) {
  std::string list;
  // FillSlot is the helper the import itself uses, so these lists show which names go in and in
  // what order. The cases with full eight-character names spell out the slot width.
  for (const char* name : names) list += FillSlot(name);
  return list;
}

// A reported failure clears the screen and leaves one light red line. The colours are compared
// only over the length of the message, and rows 2 to 25 must be empty, so remains of the frame or
// the question would fail here.
void ExpectReport(const Screen& screen, const std::string& message) {
  EXPECT_EQ(screen.RowUtf8(1), message);
  EXPECT_EQ(screen.RowColours(1).substr(0, message.size()), std::string(message.size(), 'C'));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(screen.RowUtf8(row), "") << "row " << row;
}

TEST_F(BoardImportTest, AsksForTheBoardDirectoryWithItsDefault) {
  // Enter alone is an empty answer, which takes the default.
  Start("\r", "a");
  ASSERT_TRUE(Run({kFrame, kAsk}));
  EXPECT_EQ(setup().settings().board_directory, "C:\\PCB");
  EXPECT_EQ(setup().settings().configuration.multi_node_flag, "");
  ExpectWindowRow(2, Row()
                         .Put(3, "Enter the path of your ", 'A')
                         .Put(26, "PCBOARD.DAT ", 'F')
                         .Put(38, "file is.", 'A'));
  // The answer starts at column 24, right after the example. The default is written from column 25
  // as a blank and then the name, so two blanks stand before it, while a typed answer shows from
  // column 24 itself.
  ExpectWindowRow(
      4, Row().Put(3, "For example: ", 'A').Put(16, "C:\\PCB> ", 'F').Put(24, "  C:\\PCB", '7'));

  // The answer is kept as typed, with its leading blanks and its closing backslash.
  Start("  D:\\BOARD\\\r", "a");
  ASSERT_TRUE(Run({kFrame, kAsk}));
  EXPECT_EQ(setup().settings().board_directory, "  D:\\BOARD\\");
  ExpectWindowRow(
      4,
      Row().Put(3, "For example: ", 'A').Put(16, "C:\\PCB> ", 'F').Put(24, "  D:\\BOARD\\", '7'));
}

TEST_F(BoardImportTest, TheDefaultDirectoryIsDriveC) {
  std::filesystem::create_directory("drive_c");
  std::filesystem::create_directory("drive_c/PCB");
  WriteFile("drive_c/PCB/PCBOARD.DAT", BoardFile({{30, "C:\\PCB\\CALLER"}}));
  ::setenv("TOVRIN_DRIVE_C", (directory_ / "drive_c").c_str(), 1);
  Start("\r", "a");
  // The result is checked only after the variable is unset: a failed ASSERT_TRUE leaves the test
  // at once and would leave drive C redirected for later tests.
  const bool done = Run({kFrame, kAsk, kBoard});
  ::unsetenv("TOVRIN_DRIVE_C");
  ASSERT_TRUE(done);
  EXPECT_EQ(setup().settings().configuration.caller_file, "C:\\PCB\\CALLER");
}

TEST_F(BoardImportTest, TakesLines25And30And32And91) {
  struct Case {
    std::string board_directory;
    std::string file;
    std::string security_directory, caller_file, list_name, flag;
  } const kCases[] = {
      {".", BoardFile({{25, "C:\\PCB\\GEN\\"}, {30, "C:\\PCB\\CALLER"}, {32, "C:\\PCB\\PWRD"}}),
       "C:\\PCB\\GEN", "C:\\PCB\\CALLER", "C:\\PCB\\PWRD", ""},
      // Line 25 loses its last character, backslash or not.
      {".", BoardFile({{25, "GEN"}, {30, "CALLER"}, {91, "1"}}), "GE", "CALLER1", "-1", "y"},
      {".", BoardFile({{30, "CALLER"}, {91, " 2"}}), "-", "CALLER 2", "-1", "y"},
      {".", BoardFile({{30, "CALLER"}, {91, "12"}}), "-", "CALLER12", "-1", "y"},
      {".", BoardFile({{30, "CALLER"}, {91, "0"}}), "-", "CALLER", "-1", ""},
      {".", BoardFile({{30, "CALLER"}, {91, "-1"}}), "-", "CALLER", "-1", ""},
      {".", BoardFile({{30, "CALLER"}, {91, ""}}), "-", "CALLER", "-1", ""},
      {".", BoardFile({{30, "CALLER"}, {91, "two"}}), "-", "CALLER", "-1", ""},
      {".", BoardFile({{30, "CALLER"}, {91, "2 "}}), "-", "CALLER", "-1", ""},
      {".", BoardFile({{25, ""}, {30, ""}, {32, ""}, {91, "3"}}), "", "3", "", "y"},
      // Lines after 91 are not read; missing lines are empty.
      {".", BoardFile({{30, "CALLER"}, {92, "5"}}, 95), "-", "CALLER", "-1", ""},
      {".", BoardFile({{30, "CALLER"}}, 40), "-", "CALLER", "-1", ""},
      {".", BoardFile({}, 20), "", "", "", ""},
      {".", "", "", "", "", ""},
      // An answer ending in a backslash gives two in a row, which still work.
      {"sub\\", BoardFile({{30, "CALLER"}}), "-", "CALLER", "-1", ""},
  };
  std::filesystem::create_directory("sub");
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE("case " + std::to_string(index++));
    // Both places are emptied first, so a board file left by an earlier case cannot stand in for
    // one looked up in the wrong directory.
    std::filesystem::remove("PCBOARD.DAT");
    std::filesystem::remove("sub/PCBOARD.DAT");
    WriteFile(c.board_directory == "." ? "PCBOARD.DAT" : "sub/PCBOARD.DAT", c.file);
    // ReadBoardFile sets the multi-node flag for a node number but does not clear it, so each case
    // needs fresh settings: a "y" from the case before would otherwise show up where "" is
    // expected.
    Start("", "a");
    setup().settings().board_directory = c.board_directory;
    ASSERT_TRUE(Run({kBoard}));
    const auto& settings = setup().settings();
    EXPECT_EQ(settings.configuration.security_directory, c.security_directory);
    EXPECT_EQ(settings.configuration.caller_file, c.caller_file);
    EXPECT_EQ(settings.security_list_file_name, c.list_name);
    EXPECT_EQ(settings.configuration.multi_node_flag, c.flag);
  }
}

TEST_F(BoardImportTest, BuildsTheFileListFromTheSecurityList) {
  std::string thirty_five = "first\r\n";
  std::string first_thirty;
  for (int i = 1; i <= 35; ++i) {
    // The leading comma is the character the import drops from the front. For ",1,30,100" the last
    // "0" goes too, leaving "1,30,10", and the cut at the comma gives "1".
    thirty_five += ',' + std::to_string(i) + ",30,100\r\n";
    // Of the 35 names only the first thirty are expected; the rest are left out without an error.
    if (i <= 30) first_thirty += FillSlot(std::to_string(i));
  }
  struct Case {
    std::string list_file;
    std::string file_list;
  } const kCases[] = {
      {",0,0,0,0\r\n,10,30,100,1200,10\r\n,20,60,500,2400,20\r\n",
       Slots({"10", "20"}) + "       *"},
      {"first line\r\n\"SEC10,x,y\"\r\n", Slots({"SEC10"}) + "       *"},
      // Only the line's first and last characters go before the comma cut.
      {"first line\r\n\"NAME\",x,y\"\r\n", Slots({"NAME\""}) + "       *"},
      // No comma, or an empty line before the end: an empty slot.
      {"first\r\n,NOCOMMA\r\n\r\n,10,x\r\n", Slots({"", "", "10"}) + "       *"},
      {"first\r\n,ABCDEFGH,x\r\n", "ABCDEFGH       *"},
      // A longer name is cut as the host's file system cuts it.
      {"first\r\n,LONGERNAME,x\r\n", "LONGERNA       *"},
      // Ctrl-Z ends the file.
      {"first\r\n,10,x\r\n\x1A,20,x\r\n", Slots({"10"}) + "       *"},
      {"first\r\n", "       *"},
      {"", "       *"},
      {thirty_five, first_thirty + "       *"},
  };
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE("case " + std::to_string(index++));
    WriteFile("PWRD", c.list_file);
    Start("", "a");
    setup().settings().security_list_file_name = "PWRD";
    // An old list shows that the import starts over instead of appending to what was there.
    setup().settings().configuration.file_list = "OLD";
    ASSERT_TRUE(Run({kFrame, kList}));
    EXPECT_EQ(setup().settings().configuration.file_list, c.file_list);
    // Thirty names and the closing slot make 31 slots of eight characters, 248 in all, which the
    // last case reaches exactly.
    EXPECT_LE(setup().settings().configuration.file_list.size(), 248u);
  }
}

TEST_F(BoardImportTest, TheWindowIsClearedForTheColourEditor) {
  WriteFile("PCBOARD.DAT", BoardFile({{25, "GEN\\"}, {30, "CALLER"}, {32, "PWRD"}}));
  WriteFile("PWRD", "skip\r\n,10,x\r\n");
  Start(".\r", "a");
  ASSERT_TRUE(Run({kFrame, kAsk, kBoard, kList}));
  // The dialog window has 18 rows, screen rows 4 to 21.
  for (int row = 1; row <= 18; ++row) ExpectWindowRow(row, Row());
  EXPECT_EQ(screen().cursor_x(), 1);
  EXPECT_EQ(screen().cursor_y(), 1);
  // The top row shows that the dialog window is still in force, which the colour editor draws in
  // without setting it again.
  EXPECT_EQ(screen().window_top(), 4);
  // The frame around it stays.
  EXPECT_EQ(screen().RowUtf8(3).substr(0, 3), "╞");
}

TEST_F(BoardImportTest, MissingFilesAreReported) {
  struct Case {
    std::string board_file;  // PCBOARD.DAT, or none when empty
    std::string message;
  } const kCases[] = {
      {"", "Error in locating PCBOARD.DAT,  Aborting ..."},
      {BoardFile({{32, "NOWHERE\\PWRD"}}), "Error in locating NOWHERE\\PWRD,  Aborting ..."},
      // An empty line 32 names no file at all.
      {BoardFile({{32, ""}}), "Error in locating ,  Aborting ..."},
      {BoardFile({}, 31), "Error in locating ,  Aborting ..."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    // The board file of the case before must go, or the case with none would find it.
    std::filesystem::remove("PCBOARD.DAT");
    if (!c.board_file.empty()) WriteFile("PCBOARD.DAT", c.board_file);
    Start(".\r", "a");
    try {
      Run({kFrame, kAsk, kBoard, kList});
      // ADD_FAILURE does not leave the test, so the screen and the remaining cases are still
      // checked.
      ADD_FAILURE() << "the import went on";
    } catch (const ProgramEnd& end) {
      // These failures end the program with a message and status 0. A RunError is not caught here
      // and would fail the test.
      EXPECT_EQ(end.status, 0);
    }
    ExpectReport(screen(), c.message);
  }
}

}  // namespace
}  // namespace tovrin
