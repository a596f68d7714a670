// The remedies on Linux do what they say, and the reasons are strerror's.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/host_texts.h"
#include "testing/files.h"

namespace tovrin {
namespace {

// The shell command, run in `directory`; its exit status.
int RunIn(const std::filesystem::path& directory, const std::string& line) {
  const std::string command = "cd '" + directory.string() + "' && " + line;
  return std::system(command.c_str());
}

TEST(HostTextsPosixTest, TheCutRemedyCutsTheFileToItsWholeRecords) {
  testing::TemporaryDirectory directory("tovrin-remedy");
  testing::WriteFile(directory.path() / "CALLER", std::string(128 + 17, 'x'));
  ASSERT_EQ(RunIn(directory.path(), CutRemedy("CALLER", 128)), 0);
  EXPECT_EQ(testing::ReadFile(directory.path() / "CALLER"), std::string(128, 'x'));
}

TEST(HostTextsPosixTest, TheLineEndRemedyEndsEveryLineWithCrLf) {
  if (std::system("command -v unix2dos > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "unix2dos is not installed here";
  }
  testing::TemporaryDirectory directory("tovrin-remedy");
  testing::WriteFile(directory.path() / "TOVRIN.CFG", "GEN\nCALLER\n10      *       \n\n1\n");
  ASSERT_EQ(RunIn(directory.path(), LineEndRemedy("TOVRIN.CFG") + " 2> /dev/null"), 0);
  EXPECT_EQ(testing::ReadFile(directory.path() / "TOVRIN.CFG"),
            "GEN\r\nCALLER\r\n10      *       \r\n\r\n1\r\n");
}

TEST(HostTextsPosixTest, ReasonsAreTheSystems) {
  for (int error_number : {ENOENT, ENOTDIR, EACCES, ENOSPC, EROFS, EIO}) {
    EXPECT_EQ(ErrnoReason(error_number), std::strerror(error_number));
  }
}

}  // namespace
}  // namespace tovrin
