#include <string>

#include "setup/setup_fixture_test.h"

namespace tovrin {
namespace {

using ManualDialogTest = SetupTest;

constexpr auto kFrame = &tovrin::Setup::DrawFrame;
constexpr auto kDialog = &tovrin::Setup::RunManualDialog;

const std::string kMultiNodePrompt = "Are you running a multi-node system ? ";
// Empty answers to the two paths, "N" to the multi-node question.
const std::string kUpToFileNames = "\r\rN\r";

TEST_F(ManualDialogTest, PromptsDefaultsAndEchoes) {
  Start("\r\ry\r");
  EXPECT_FALSE(Run({kFrame, kDialog}));  // waits at the first file name

  const auto& settings = setup().settings();
  EXPECT_EQ(settings.configuration.caller_file, "C:\\PCB\\CALLER");
  EXPECT_EQ(settings.configuration.security_directory, "C:\\PCB\\GEN");
  EXPECT_EQ(settings.configuration.multi_node_flag, "Y");

  ExpectWindowRow(1, Row());
  ExpectWindowRow(
      2, Row().Put(3, "Enter the path and name of your caller file: (for this node) ", 'A'));
  ExpectWindowRow(4, Row()
                         .Put(3, "Default = ", 'A')
                         .Put(13, " C:\\PCB\\CALLER ", 'F')
                         .Put(28, ">", 'A')
                         .Put(29, " C:\\PCB\\CALLER", 'F'));
  ExpectWindowRow(6, Row().Put(3, "Enter the path where the security files are located.", 'A'));
  ExpectWindowRow(8, Row()
                         .Put(3, "Default = ", 'A')
                         .Put(13, "C:\\PCB\\GEN ", 'F')
                         .Put(24, "> ", 'A')
                         .Put(26, "C:\\PCB\\GEN", 'F'));
  // The rest of the row is cleared in the prompt's colour before the answer.
  ExpectWindowRow(
      10, Row().Put(3, kMultiNodePrompt, 'A').Put(41, std::string(38, ' '), 'A').Put(41, "y", 'F'));
  ExpectWindowRow(
      12,
      Row().Put(3, "Enter the security file names to be updated by Tovrin, enter * to end.", 'F'));
  ExpectWindowRow(14, Row().Put(3, "Filename: ", '7').Put(13, "1", 'F').Put(14, " > ", 'C'));
  for (int row : {3, 5, 7, 9, 11, 13, 15, 16, 17, 18}) ExpectWindowRow(row, Row());
}

TEST_F(ManualDialogTest, TypedAnswersAreKeptAsTypedAndTheWindowIsClearedAtTheEnd) {
  Start("  d:\\Bbs\\caller2 \rgen\\ \rn\r*\r");
  ASSERT_TRUE(Run({kFrame, kDialog}));
  const auto& settings = setup().settings();
  EXPECT_EQ(settings.configuration.caller_file, "  d:\\Bbs\\caller2 ");
  EXPECT_EQ(settings.configuration.security_directory, "gen\\ ");
  EXPECT_EQ(settings.configuration.multi_node_flag, "N");
  EXPECT_EQ(settings.configuration.file_list, "*       ");
  for (int row = 1; row <= 18; ++row) EXPECT_EQ(WindowText(row), std::string(78, ' '));
  EXPECT_EQ(screen().cursor_x(), 1);
  EXPECT_EQ(screen().cursor_y(), 1);
  EXPECT_EQ(screen().window_left(), 2);
  EXPECT_EQ(screen().window_top(), 4);
}

TEST_F(ManualDialogTest, MultiNodeQuestionRepeatsUntilYOrN) {
  struct Case {
    const char* answers;
    const char* flag;
  } const kCases[] = {
      {"yes\r", "Y"},
      {"Y\r", "Y"},
      {"no\r", "N"},
      {"n\r", "N"},
      // Other first characters and empty lines ask again.
      {"x\r\r y\r5\rN\r", "N"},
      {"\ry\r", "Y"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answers);
    // The file name "*" right after shows the answers were used up exactly.
    Start(std::string("\r\r") + c.answers + "*\r");
    ASSERT_TRUE(Run({kFrame, kDialog}));
    EXPECT_EQ(setup().settings().configuration.multi_node_flag, c.flag);
    EXPECT_EQ(setup().settings().configuration.file_list, "*       ");
    EXPECT_TRUE(AllKeysRead());
  }

  // Asked again, the question stands alone on its row.
  Start("\r\rxyz\r");
  EXPECT_FALSE(Run({kFrame, kDialog}));
  ExpectWindowRow(10, Row().Put(3, kMultiNodePrompt, 'A').Put(41, std::string(38, ' '), 'A'));
}

TEST_F(ManualDialogTest, FileNameLoop) {
  struct Case {
    const char* answers;
    const char* file_list;
  } const kCases[] = {
      {"SEC10\rNEWUSER\r\r*\r", "SEC10   NEWUSER *       "},
      {"*\r", "*       "},
      // Only a lone "*" ends the list; these are names.
      {" *\r**\r*\r", " *      **      *       "},
      {"ABCDEFGH\rx\r*\r", "ABCDEFGHx       *       "},
      {"sec10\r*\r", "sec10   *       "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answers);
    Start(kUpToFileNames + c.answers);
    ASSERT_TRUE(Run({kFrame, kDialog}));
    EXPECT_EQ(setup().settings().configuration.file_list, c.file_list);
  }

  // An empty answer does not count.
  Start(kUpToFileNames + "SEC10\r\r");
  EXPECT_FALSE(Run({kFrame, kDialog}));
  ExpectWindowRow(14, Row().Put(3, "Filename: ", '7').Put(13, "2", 'F').Put(14, " > ", 'C'));
}

TEST_F(ManualDialogTest, LongNamesAreRefusedUntilTheNextAcceptedName) {
  const Row prompt_1 = Row().Put(3, "Filename: ", '7').Put(13, "1", 'F').Put(14, " > ", 'C');
  const Row message = Row().Put(3, "File names have at most 8 characters.", 'C');
  // A 100-character name wraps its echo onto the next row; that goes too.
  const std::string long_name(100, 'L');

  Start(kUpToFileNames + long_name + "\r\r");
  EXPECT_FALSE(Run({kFrame, kDialog}));
  ExpectWindowRow(14, prompt_1);
  ExpectWindowRow(15, Row());
  ExpectWindowRow(16, message);

  Start(kUpToFileNames + "NINECHARS\rOK\r");
  EXPECT_FALSE(Run({kFrame, kDialog}));
  ExpectWindowRow(14, Row().Put(3, "Filename: ", '7').Put(13, "2", 'F').Put(14, " > ", 'C'));
  ExpectWindowRow(16, Row());

  Start(kUpToFileNames + "NINECHARS\rOK\r*\r");
  ASSERT_TRUE(Run({kFrame, kDialog}));
  EXPECT_EQ(setup().settings().configuration.file_list, "OK      *       ");
}

TEST_F(ManualDialogTest, TheThirtiethNameClosesTheList) {
  std::string names, expected;
  for (int i = 1; i <= 30; ++i) {
    const std::string name = 'N' + std::to_string(i);
    names += name + "\r";
    expected += name + std::string(8 - name.size(), ' ');
  }
  Start(kUpToFileNames + names);
  ASSERT_TRUE(Run({kFrame, kDialog}));  // no "*" needed
  EXPECT_EQ(setup().settings().configuration.file_list, expected + "*       ");
  EXPECT_EQ(setup().settings().configuration.file_list.size(), 248u);
}

}  // namespace
}  // namespace tovrin
