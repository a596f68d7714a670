#include <string>

#include "config/configuration.h"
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
      // Only a lone "*" ends the list; a name that holds one is refused.
      {" *\r**\r* \rOK\r*\r", "OK      *       "},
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

// A slot that holds a "*" ends the updater's list where it stands: a name
// with one in it is refused, under the same number, and the list stays
// what the updater reads.
TEST_F(ManualDialogTest, NamesHoldingAStarAreRefused) {
  const Row prompt_2 = Row().Put(3, "Filename: ", '7').Put(13, "2", 'F').Put(14, " > ", 'C');
  const Row message = Row().Put(3, "File names hold no *; a * alone ends the list.", 'C');
  for (const char* name : {"* ", " *", "**", "A*B", "SEC*", "********", "*TOOLONGNAME"}) {
    SCOPED_TRACE(std::string("[") + name + "]");
    Start(kUpToFileNames + "SEC10\r" + name + "\r");
    EXPECT_FALSE(Run({kFrame, kDialog}));
    ExpectWindowRow(14, prompt_2);
    ExpectWindowRow(16, message);
    EXPECT_EQ(setup().settings().configuration.file_list, "SEC10   ");

    // The next name is taken under that number and the message goes.
    Start(kUpToFileNames + "SEC10\r" + name + "\rNEWS\r");
    EXPECT_FALSE(Run({kFrame, kDialog}));
    ExpectWindowRow(14, Row().Put(3, "Filename: ", '7').Put(13, "3", 'F').Put(14, " > ", 'C'));
    ExpectWindowRow(16, Row());

    Start(kUpToFileNames + "SEC10\r" + name + "\rNEWS\r*\r");
    ASSERT_TRUE(Run({kFrame, kDialog}));
    EXPECT_EQ(setup().settings().configuration.file_list, "SEC10   NEWS    *       ");
  }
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

// --edit: the dialog over the values of an existing TOVRIN.CFG.
class EditDialogTest : public SetupTest {
 protected:
  // Runs the dialog over `keys` with `file` as the existing configuration;
  // false when it wanted more keys.
  bool RunEditing(const Configuration& file, const std::string& keys) {
    WriteFile("TOVRIN.CFG", ConfigurationFileBytes(file));
    StartEditing(keys);
    return Run({&tovrin::Setup::ReadExistingConfiguration, kFrame, kDialog});
  }
  const Configuration& Answers() { return setup().settings().configuration; }

  const Configuration kFile{"D:\\BBS\\GEN", "D:\\BBS\\CALLER2", "SEC10   NEWUSER *       ", "Y",
                            Repeat("   15", 27)};
};

TEST_F(EditDialogTest, EachAnswerStartsFromTheFilesValue) {
  EXPECT_FALSE(RunEditing(kFile, "\r\r\r"));  // waits at the first file name

  // The prompts as ever, each answer showing the file's value.
  ExpectWindowRow(4, Row()
                         .Put(3, "Default = ", 'A')
                         .Put(13, " C:\\PCB\\CALLER ", 'F')
                         .Put(28, ">", 'A')
                         .Put(29, "D:\\BBS\\CALLER2", 'F'));
  ExpectWindowRow(8, Row()
                         .Put(3, "Default = ", 'A')
                         .Put(13, "C:\\PCB\\GEN ", 'F')
                         .Put(24, "> ", 'A')
                         .Put(26, "D:\\BBS\\GEN", 'F'));
  ExpectWindowRow(
      10, Row().Put(3, kMultiNodePrompt, 'A').Put(41, std::string(38, ' '), 'A').Put(41, "Y", 'F'));
  ExpectWindowRow(
      14,
      Row().Put(3, "Filename: ", '7').Put(13, "1", 'F').Put(14, " > ", 'C').Put(17, "SEC10", '7'));
  EXPECT_EQ(screen().cursor_x(), 22);  // behind the offered name, in the dialog window
  EXPECT_EQ(Answers().caller_file, "D:\\BBS\\CALLER2");
  EXPECT_EQ(Answers().security_directory, "D:\\BBS\\GEN");
  EXPECT_EQ(Answers().multi_node_flag, "Y");
}

TEST_F(EditDialogTest, PathsAreKeptChangedOrKeptWhenErased) {
  struct Case {
    const char* name;
    std::string keys;  // for the two paths
    const char* caller_file;
    const char* security_directory;
  } const kCases[] = {
      {"kept", "\r\r", "D:\\BBS\\CALLER2", "D:\\BBS\\GEN"},
      {"typed on", "1\r\\\r", "D:\\BBS\\CALLER21", "D:\\BBS\\GEN\\"},
      {"edited", "\b\b\b\b\b\b\bLOG\r\bX\r", "D:\\BBS\\LOG", "D:\\BBS\\GEX"},
      {"replaced",
       "\x1B"
       "CALLER\r\x1B"
       "GEN\r",
       "CALLER", "GEN"},
      // An empty answer keeps the value, as it takes the default otherwise.
      {"erased", "\x1B\r\x1B\r", "D:\\BBS\\CALLER2", "D:\\BBS\\GEN"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RunEditing(kFile, c.keys + "\r\x1B*\r"));
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Answers().caller_file, c.caller_file);
    EXPECT_EQ(Answers().security_directory, c.security_directory);
  }

  // The value an erased answer keeps shows where the default would.
  EXPECT_FALSE(RunEditing(kFile, "\x1B\r\x1B\r"));
  ExpectWindowRow(4, Row()
                         .Put(3, "Default = ", 'A')
                         .Put(13, " C:\\PCB\\CALLER ", 'F')
                         .Put(28, ">", 'A')
                         .Put(29, " D:\\BBS\\CALLER2", 'F'));
  ExpectWindowRow(8, Row()
                         .Put(3, "Default = ", 'A')
                         .Put(13, "C:\\PCB\\GEN ", 'F')
                         .Put(24, "> ", 'A')
                         .Put(26, "D:\\BBS\\GEN", 'F'));
}

// A value that line input cannot show whole (longer than its 126
// characters, or holding a control character) is kept whole by an answer
// left as it was shown.
TEST_F(EditDialogTest, ValuesLongerThanALineAreKeptWhole) {
  Configuration file = kFile;
  file.caller_file = std::string(200, 'C');
  file.security_directory = "GEN\x01TAIL";
  ASSERT_TRUE(RunEditing(file, "\r\r\r\x1B*\r"));
  EXPECT_EQ(Answers().caller_file, std::string(200, 'C'));
  EXPECT_EQ(Answers().security_directory, "GEN\x01TAIL");

  // Changed, it is what the line holds.
  ASSERT_TRUE(RunEditing(file, "\b\r\r\r\x1B*\r"));
  EXPECT_EQ(Answers().caller_file, std::string(125, 'C'));
}

TEST_F(EditDialogTest, TheMultiNodeFlagIsKeptAsItStands) {
  struct Case {
    const char* flag;  // in the file
    const char* keys;
    const char* kept;
  } const kCases[] = {
      {"Y", "\r", "Y"},
      {"N", "\r", "N"},
      // The board data import's flags, and ones the setup never writes.
      {"y", "\r", "y"},
      {"", "\r", ""},
      {"Yy", "\r", "Yy"},
      {"yes", "\r", "yes"},
      {"Y", "\x1B\r", "Y"},
      // A new answer counts as ever.
      {"Y", "\x1Bno\r", "N"},
      {"", "y\r", "Y"},
      {"N", "\x1Bx\r\r", "N"},  // asked again, from the file's value
      {"N", "\x1Bx\r\x1By\r", "Y"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.flag + "\" " + c.keys);
    Configuration file = kFile;
    file.multi_node_flag = c.flag;
    ASSERT_TRUE(RunEditing(file, std::string("\r\r") + c.keys + "\x1B*\r"));
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Answers().multi_node_flag, c.kept);
  }
}

TEST_F(EditDialogTest, TheNamesAreOfferedOneByOne) {
  struct Case {
    const char* name;
    std::string list;  // in the file
    std::string keys;  // for the file names
    std::string written;
  } const kCases[] = {
      {"kept, then Enter ends the list", "A       B       C       *       ", "\r\r\r\r",
       "A       B       C       *       "},
      {"one left out", "A       B       C       *       ", "\r\x1B\r\r\r",
       "A       C       *       "},
      {"one changed", "A       B       C       *       ", "\r\x1BX\r\r\r",
       "A       X       C       *       "},
      {"one added", "A       B       C       *       ", "\r\r\rD\r\r",
       "A       B       C       D       *       "},
      {"the rest left out by a star", "A       B       C       *       ", "\r\x1B*\r",
       "A       *       "},
      {"an empty list", "*       ", "\r", "*       "},
      {"names of eight characters", "ABCDEFGHSEC10   *       ", "\r\r\r",
       "ABCDEFGHSEC10   *       "},
      // The names the updater reads: up to the first slot that holds a
      // "*", as a file of an older dialog may have one before its end.
      {"a star typed with a blank", "SEC10   *       NEWS    *       ", "\r\r", "SEC10   *       "},
      {"names with a star", "A        *      **      OK      *       ", "\r\r", "A       *       "},
      {"a star first", " *      OK      *       ", "\r", "*       "},
      // Typed at --edit's prompt, a name that holds a "*" is refused too.
      {"a star name refused", "A       *       ", "\r* \r\r", "A       *       "},
      {"blanks typed as a name", "        X       *       ", "\r\r\r", "        X       *       "},
      // The import's list, and one without a closing slot.
      {"the import's closing slot", "10      20             *", "\r\r\r",
       "10      20      *       "},
      {"no closing slot", "SEC10   NEW", "\r\r\r", "SEC10   NEW     *       "},
      // A long name is refused and the offered one comes again.
      {"a long name refused", "A       *       ", "\x1BTOOLONGNAME\r\r\r", "A       *       "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Configuration file = kFile;
    file.file_list = c.list;
    ASSERT_TRUE(RunEditing(file, "\r\r\r" + c.keys));
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Answers().file_list, c.written);
  }

  // After the last name the prompt comes empty, under the next number.
  Configuration file = kFile;
  file.file_list = "A       *       ";
  EXPECT_FALSE(RunEditing(file, "\r\r\r\r"));
  ExpectWindowRow(14, Row().Put(3, "Filename: ", '7').Put(13, "2", 'F').Put(14, " > ", 'C'));
}

TEST_F(EditDialogTest, ThirtyNamesCloseTheListAsBefore) {
  std::string list;
  for (int i = 1; i <= 30; ++i) list += FillSlot('N' + std::to_string(i));
  Configuration file = kFile;
  file.file_list = list + "*       ";
  ASSERT_TRUE(RunEditing(file, "\r\r\r" + Repeat("\r", 30)));
  EXPECT_TRUE(AllKeysRead());
  EXPECT_EQ(Answers().file_list, file.file_list);
}

}  // namespace
}  // namespace tovrin
