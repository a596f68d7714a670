/*
 * Checks on real files that WriteConfiguration either puts a complete new TOVRIN.CFG in place or
 * leaves what was there. The failures are real ones too: a directory under the file's name stops
 * the writer before it writes, and a file size limit cuts its write short. That limit and its
 * signal handler belong to the whole process, so the test saves both and puts them back before
 * checking anything.
 */
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "config/configuration.h"
#include "runtime/run_error.h"
#include "setup/error_sites.h"
#include "setup/setup_fixture_test.h"

namespace tovrin {
namespace {

using WriterTest = SetupTest;

TEST_F(WriterTest, ReplacesTheOldFileWholeAndClearsTheScreen) {
  // The old file is longer than the new contents, so bytes left over from it would show at the
  // end.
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

  // Each setting takes one line, and the empty caller file still takes its own, or the settings
  // after it would move up a line.
  EXPECT_EQ(ReadFile(kConfigurationFileName.data()),
            "GEN\r\n\r\n10      *       \r\nY\r\n    4" + Repeat("   15", 26) + "\r\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen().RowUtf8(row), "") << "row " << row;
  EXPECT_EQ(screen().cursor_x(), 1);
  EXPECT_EQ(screen().cursor_y(), 1);
  // The window is the whole screen again, not the dialog window.
  EXPECT_EQ(screen().window_right(), 80);
}

TEST_F(WriterTest, AFileThatCannotBeReplacedIsReported) {
  std::filesystem::create_directory(kConfigurationFileName);
  tovrin::Setup& setup = Start("");
  setup.DrawFrame();
  try {
    setup.WriteConfiguration();
    // FAIL leaves the test, as the screen would then hold no report to check.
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
  // This line alone is longer than the 64 bytes allowed below.
  setup.settings().configuration.security_directory = std::string(200, 'D');

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 64;
  // By default SIGXFSZ ends the process; ignored, it lets the write return to the caller.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Code 0 stands for no error thrown, which the check of the code below then catches.
  RunError error{0, {}};
  try {
    setup.WriteConfiguration();
  } catch (const RunError& thrown) {
    error = thrown;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(error.code, kDiskWriteError);
  // The site tells a write that took part of its bytes from one that failed outright.
  EXPECT_EQ(error.site.segment, setup_sites::kConfigurationShortWrite.segment);
  EXPECT_EQ(error.site.offset, setup_sites::kConfigurationShortWrite.offset);
  EXPECT_EQ(ReadFile(kConfigurationFileName.data()), old_bytes);
  // The unfinished new file is gone as well, leaving only the old one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

}  // namespace
}  // namespace tovrin
