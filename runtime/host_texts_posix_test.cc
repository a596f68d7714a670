// The remedies on Linux do what they say, and the reasons are strerror's.

#include "runtime/host_texts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/process.h"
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

// A line that cannot be written says why in strerror's words: a full disk,
// a descriptor open for reading only.
TEST(HostTextsPosixTest, ReasonsAreTheSystems) {
  const struct {
    const char* device;
    int flags;
    int error_number;
  } kCases[] = {{"/dev/full", O_WRONLY, ENOSPC}, {"/dev/null", O_RDONLY, EBADF}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.device);
    const int fd = ::open(c.device, c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string reason;
    EXPECT_FALSE(WriteAll(fd, "a line\n", &reason));
    EXPECT_EQ(reason, std::strerror(c.error_number));
    ::close(fd);
  }
}

}  // namespace
}  // namespace tovrin
