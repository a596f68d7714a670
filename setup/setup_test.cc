#include <string>

#include "config/configuration.h"
#include "console/program.h"
#include "setup/setup_fixture_test.h"

namespace tovrin {
namespace {

class RunTest : public SetupTest {
 protected:
  // The whole program over `keys`, as main() runs it; the exit status.
  int RunProgram(const std::string& keys, const std::string& argument) {
    MemoryBackend backend(keys);
    int status = RunConsoleProgram("tovrin-setup", backend, [&](Console& console) {
      tovrin::Setup setup(console, argument);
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

}  // namespace
}  // namespace tovrin
