#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "config/configuration.h"
#include "console/program.h"
#include "runtime/run_error.h"
#include "setup/error_sites.h"
#include "setup/setup_fixture_test.h"

namespace tovrin {
namespace {

using WriterTest = SetupTest;

TEST_F(WriterTest, ReplacesTheOldFileWholeAndClearsTheScreen) {
  WriteFile(kConfigurationFileName.data(), std::string(1000, 'x'));
  tovrin::Setup& setup = Start("");
  setup.DrawFrame();
  auto& settings = setup.settings();
  settings.configuration.security_directory = "GEN";
  settings.configuration.caller_file = "";
  settings.configuration.file_list = "10      *       ";
  settings.configuration.multi_node_flag = "Y";
  settings.configuration.colour_list = "    4" + Repeat("   15", 26);
  setup.WriteConfiguration();

  EXPECT_EQ(ReadFile(kConfigurationFileName.data()),
            "GEN\r\n\r\n10      *       \r\nY\r\n    4" + Repeat("   15", 26) + "\r\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen().RowUtf8(row), "") << "row " << row;
  EXPECT_EQ(screen().cursor_x(), 1);
  EXPECT_EQ(screen().cursor_y(), 1);
  EXPECT_EQ(screen().window_right(), 80);
}

TEST_F(WriterTest, AFileThatCannotBeReplacedIsReported) {
  std::filesystem::create_directory(kConfigurationFileName);
  tovrin::Setup& setup = Start("");
  setup.DrawFrame();
  try {
    setup.WriteConfiguration();
    FAIL() << "the writer went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  const std::string message = "Error opening TOVRIN.CFG, Aborting ...";
  EXPECT_EQ(screen().RowUtf8(1), message);
  EXPECT_EQ(screen().RowColours(1).substr(0, message.size()), std::string(message.size(), 'C'));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(screen().RowUtf8(row), "") << "row " << row;
  EXPECT_TRUE(std::filesystem::is_directory(kConfigurationFileName));
}

// A write that stops short (here: the file size limit of the process) is a
// run-time error, and the old configuration stays as it was.
TEST_F(WriterTest, AFailedWriteKeepsTheOldFile) {
  const std::string old_bytes = "OLD\r\nCALLER\r\n*\r\n\r\n" + Repeat("   15", 27) + "\r\n";
  WriteFile(kConfigurationFileName.data(), old_bytes);
  tovrin::Setup& setup = Start("");
  setup.settings().configuration.colour_list = Repeat("   15", 27);
  setup.settings().configuration.security_directory = std::string(200, 'D');

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64;
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  RunError error{0, {}};
  try {
    setup.WriteConfiguration();
  } catch (const RunError& thrown) {
    error = thrown;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(error.code, kDiskWriteError);
  EXPECT_EQ(error.site.segment, setup_sites::kConfigurationShortWrite.segment);
  EXPECT_EQ(error.site.offset, setup_sites::kConfigurationShortWrite.offset);
  EXPECT_EQ(ReadFile(kConfigurationFileName.data()), old_bytes);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

// Before the first question, the row below the frame foretells a writer
// that will fail, whatever else it would say: that costs every answer.
// Finding out creates nothing.
TEST_F(WriterTest, AFailureToComeIsToldBeforeTheFirstQuestion) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string row_25;
  } const kCases[] = {
      {"a directory in the file's place", [] { std::filesystem::create_directory("TOVRIN.CFG"); },
       "TOVRIN.CFG cannot be written here: Is a directory."},
      {"a link into a missing directory",
       [] { std::filesystem::create_symlink("gone/TOVRIN.CFG", "TOVRIN.CFG"); },
       "TOVRIN.CFG cannot be written here: No such file or directory."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("TOVRIN.CFG");
    c.prepare();
    const auto before = testing::DirectoryEntries(directory_);
    ScriptBackend backend("");
    Console console(backend);
    tovrin::Setup setup(console, "", false, "ignoring the argument edit; did you mean --edit?");
    EXPECT_THROW(setup.Run(), ScriptEnded);  // at the first question
    ASSERT_LE(c.row_25.size(), 79u);
    EXPECT_EQ(console.screen().RowText(25), c.row_25 + std::string(80 - c.row_25.size(), ' '));
    EXPECT_EQ(console.screen().RowColours(25).substr(0, c.row_25.size()),
              std::string(c.row_25.size(), 'C'));
    EXPECT_NE(console.screen().RowText(5).find("Enter the path and name of your caller file"),
              std::string::npos);
    EXPECT_EQ(testing::DirectoryEntries(directory_), before);
  }
}

// What main() names on standard error once the screen is given back: the
// file that took the bytes, by its absolute path, and nothing when none did.
TEST_F(WriterTest, TheFileWrittenIsNamed) {
  const std::string keys = "\rGEN\rN\r10\r*\rZ";
  const std::filesystem::path here = std::filesystem::canonical(directory_);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::filesystem::path written;
  } const kCases[] = {
      {"a new file", [] {}, here / "TOVRIN.CFG"},
      {"through a link",
       [] {
         std::filesystem::create_directory("real");
         std::filesystem::create_symlink("real/TOVRIN.CFG", "TOVRIN.CFG");
       },
       here / "real" / "TOVRIN.CFG"},
      {"none", [] { std::filesystem::create_directory("TOVRIN.CFG"); }, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("TOVRIN.CFG");
    std::filesystem::remove_all("real");
    c.prepare();
    MemoryBackend backend(keys);
    std::string written = "unset";
    RunConsoleProgram("tovrin-setup", backend, [&](Console& console) {
      written = "";
      tovrin::Setup setup(console, "");
      try {
        setup.Run();
      } catch (...) {
        written = setup.written_path();
        throw;
      }
      written = setup.written_path();
    });
    EXPECT_EQ(written, c.written.string());
    if (!c.written.empty()) {
      EXPECT_EQ(ReadFile(c.written).substr(0, 5), "GEN\r\n");
    }
  }
}

}  // namespace
}  // namespace tovrin
