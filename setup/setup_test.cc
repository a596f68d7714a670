#include <filesystem>
#include <string>

#include "config/configuration.h"
#include "console/program.h"
#include "runtime/run_error.h"
#include "setup/setup_fixture_test.h"

namespace tovrin {
namespace {

class RunTest : public SetupTest {
 protected:
  // The whole program over `keys`, as main() runs it; the exit status.
  int RunProgram(const std::string& keys, const std::string& argument, bool edit = false) {
    MemoryBackend backend(keys);
    int status = RunConsoleProgram("tovrin-setup", backend, [&](Console& console) {
      tovrin::Setup setup(console, argument, edit);
      setup.Run();
      bios_scrolling_ = console.bios_scrolling();
      final_screen_ = console.screen();
    });
    keys_read_all_ = backend.keys_read() == keys.size();
    return status;
  }

  bool bios_scrolling_ = true;
  bool keys_read_all_ = false;
  Screen final_screen_;
};

TEST_F(RunTest, OnlyALowerCaseAImports) {
  struct Case {
    const char* argument;
    bool imports;
  } const kCases[] = {{"", false},   {"A", false},  {"aa", false},
                      {"-a", false}, {"a ", false}, {"a", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("argument \"") + c.argument + "\"");
    EXPECT_EQ(Start("", c.argument).imports(), c.imports);
  }
}

TEST_F(RunTest, ManualRunWritesTheConfiguration) {
  const std::string keys =
      "\r"     // caller file: the default
      "GEN\r"  // security directory
      "yes\r"  // several nodes
      "SEC10\rNEWUSER\r\r*\r"
      "A4\rF14\rZ";
  EXPECT_EQ(RunProgram(keys, "A"), 0);
  EXPECT_TRUE(keys_read_all_);
  EXPECT_FALSE(bios_scrolling_);
  EXPECT_EQ(ReadFile("TOVRIN.CFG"),
            "GEN\r\nC:\\PCB\\CALLER\r\nSEC10   NEWUSER *       \r\nY\r\n"
            "    4   15   15   15   15   14" +
                Repeat("   15", 21) + "\r\n");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(final_screen_.RowUtf8(row), "") << row;
  EXPECT_EQ(final_screen_.cursor_x(), 1);
  EXPECT_EQ(final_screen_.cursor_y(), 1);
}

TEST_F(RunTest, ImportRunWritesTheConfiguration) {
  std::string board;
  for (int n = 1; n <= 91; ++n) {
    board += n == 25 ? "GEN\\" : n == 30 ? "CALLER" : n == 32 ? "PWRD" : n == 91 ? "2" : "";
    board += "\r\n";
  }
  WriteFile("PCBOARD.DAT", board);
  WriteFile("PWRD", ",0,0\r\n,10,30,100\r\n,20,60,500\r\n");
  EXPECT_EQ(RunProgram(".\rb9\rZ", "a"), 0);
  EXPECT_TRUE(keys_read_all_);
  EXPECT_EQ(ReadFile("TOVRIN.CFG"),
            "GEN\r\nCALLER2\r\n10      20             *\r\ny\r\n   15    9" + Repeat("   15", 25) +
                "\r\n");
}

// A run that ends before the writer, by the end of the scripted keys (as
// Ctrl-Break would end it), leaves the old configuration alone.
TEST_F(RunTest, AnUnfinishedRunLeavesTheOldFile) {
  WriteFile("TOVRIN.CFG", "old\r\n");
  EXPECT_EQ(RunProgram("\rGEN\rN\r10\r*\rA4\r", ""), 255);
  EXPECT_EQ(ReadFile("TOVRIN.CFG"), "old\r\n");
}

// Scripted keys that run out before Z end the run as Ctrl-Break does, with
// a line for standard error that says where; a break has none.
TEST_F(RunTest, KeysThatRunOutSaySo) {
  const std::string ran_out = "the keys on standard input ran out ";
  const std::string not_written = ", before the Z that writes TOVRIN.CFG: nothing was written";
  struct Case {
    const char* name;
    std::string keys;
    std::string argument;
    int break_before;  // the key Ctrl-Break comes before, or -1
    std::string diagnostic;
  } const kCases[] = {
      {"no keys", "", "", -1, ran_out + "in the dialog" + not_written},
      {"in the dialog", "\rGEN\rN\r10\r", "", -1, ran_out + "in the dialog" + not_written},
      {"in the colour editor", "\rGEN\rN\r*\rA", "", -1,
       ran_out + "in the colour editor" + not_written},
      {"at the import's question", ".", "a", -1,
       ran_out + "at the question for the directory of PCBOARD.DAT" + not_written},
      {"Ctrl-Break", "\rGEN\rN\r*\rA4\rZ", "", 3, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryBackend backend(c.keys);
    if (c.break_before >= 0) backend.BreakBeforeKey(c.break_before);
    Console console(backend);
    try {
      tovrin::Setup(console, c.argument).Run();
      ADD_FAILURE() << "the run went on";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, kBreakStatus);
      EXPECT_EQ(end.diagnostic, c.diagnostic);
    }
  }
}

// tovrin-setup --edit over what a manual session wrote: Enter at every
// question and Z write the same bytes again.
TEST_F(RunTest, EditWithEnterEverywhereWritesTheSameFile) {
  std::string thirty_names, all_colours;
  for (int i = 1; i <= 30; ++i) thirty_names += "N" + std::to_string(i) + "\r";
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    all_colours += std::string(1, letter) + std::to_string(letter % 15 + 1) + "\r";
  }
  const std::string long_path = "D:\\Bbs \xE1" + std::string(118, 'p') + " ";  // 126 characters
  struct Case {
    const char* name;
    std::string keys;  // of the session that writes the file
    int questions;     // Enters that take the edit through the dialog
  } const kCases[] = {
      {"the usual", "\rGEN\ryes\rSEC10\rNEWUSER\r\r*\rA4\rF14\rZ", 3 + 2 + 1},
      {"an empty list on a single node", "C:\\BBS\\CALLER\r\rn\r*\rZ", 3 + 0 + 1},
      {"names as typed, those with a star refused", "\r\rN\r *\r**\r* \rABCDEFGH\r  X\r   \r*\rZ",
       3 + 3 + 1},
      {"a star typed with a blank between names", "\r\rN\rSEC10\r* \rNEWS\r*\rZ", 3 + 2 + 1},
      {"thirty names close the list", "\r\ry\r" + thirty_names + all_colours + "Z", 3 + 30},
      {"long paths", long_path + "\r  gen dir \rY\r10\r*\r" + all_colours + "Z", 3 + 1 + 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("TOVRIN.CFG");
    ASSERT_EQ(RunProgram(c.keys, ""), 0);
    ASSERT_TRUE(keys_read_all_);
    const std::string written = ReadFile("TOVRIN.CFG");

    EXPECT_EQ(RunProgram(Repeat("\r", c.questions) + "Z", "--edit", true), 0);
    EXPECT_TRUE(keys_read_all_);
    EXPECT_EQ(ReadFile("TOVRIN.CFG"), written);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(final_screen_.RowUtf8(row), "") << row;
  }
}

TEST_F(RunTest, EditChangingOneColourChangesOnlyItsField) {
  ASSERT_EQ(RunProgram("\rGEN\ryes\rSEC10\rNEWUSER\r*\rA4\rF14\rZ", ""), 0);
  std::string expected = ReadFile("TOVRIN.CFG");
  // Word 11 (K) is field 11 of line 5.
  const std::size_t line_5 = expected.find("Y\r\n") + 3;
  expected.replace(line_5 + 10 * 5, 5, "    3");

  EXPECT_EQ(RunProgram(Repeat("\r", 6) + "k3\rZ", "--edit", true), 0);
  EXPECT_TRUE(keys_read_all_);
  EXPECT_EQ(ReadFile("TOVRIN.CFG"), expected);
}

// Before the first question, the row below the frame names the arguments
// the run ignores; finding out whether TOVRIN.CFG can be written (see the
// writer's tests for one that cannot) creates nothing.
TEST_F(RunTest, TheRowBelowTheFrameNamesIgnoredArguments) {
  struct Case {
    const char* name;
    bool old_file;
    std::string ignored_arguments;
    std::string row_25;
  } const kCases[] = {
      {"nothing to say", false, "", ""},
      {"an old file to replace", true, "", ""},
      {"arguments ignored", false, "ignoring the argument edit; did you mean --edit?",
       "Ignoring the argument edit; did you mean --edit?"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("TOVRIN.CFG");
    if (c.old_file) WriteFile("TOVRIN.CFG", "old\r\n");
    const auto before = testing::DirectoryEntries(directory_);
    ScriptBackend backend("");
    Console console(backend);
    tovrin::Setup setup(console, "", false, c.ignored_arguments);
    EXPECT_THROW(setup.Run(), ScriptEnded);  // at the first question
    EXPECT_EQ(console.screen().RowText(25), c.row_25 + std::string(80 - c.row_25.size(), ' '));
    EXPECT_EQ(console.screen().RowColours(25).substr(0, c.row_25.size()),
              std::string(c.row_25.size(), 'E'));
    EXPECT_NE(console.screen().RowText(5).find("Enter the path and name of your caller file"),
              std::string::npos);
    EXPECT_EQ(testing::DirectoryEntries(directory_), before);
  }
}

// A run of --edit over keys that end before Z leaves the file as it was.
TEST_F(RunTest, AnUnfinishedEditLeavesTheFile) {
  const std::string old_bytes =
      "GEN\r\nCALLER\r\n10      *       \r\nN\r\n" + Repeat("   15", 27) + "\r\n";
  WriteFile("TOVRIN.CFG", old_bytes);
  EXPECT_EQ(RunProgram("\x1BOTHER\r\r\r\x1B\r\rA4\r", "--edit", true), 255);
  EXPECT_EQ(ReadFile("TOVRIN.CFG"), old_bytes);
}

}  // namespace
}  // namespace tovrin
