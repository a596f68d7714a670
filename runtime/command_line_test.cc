/*
 * Checks how --help and --version are recognised, answered on a chosen descriptor, and reported
 * when the answer is lost. A table drives ReadInfoRequest directly, while Answer runs
 * AnswerInfoRequest against a pipe and hands back both the text and the status. The failure case
 * puts /dev/full in place of the pipe, and the last test holds the version line to the project
 * version.
 */
#include "runtime/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/version.h"

namespace tovrin {
namespace {

TEST(InfoRequestTest, OnlyTheOneArgumentExactlyAsWritten) {
  struct Case {
    std::vector<const char*> argv;
    InfoRequest request;
  };
  const Case kCases[] = {
      {{"tovrin"}, InfoRequest::kNone},
      {{"tovrin", "--help"}, InfoRequest::kHelp},
      {{"tovrin", "--version"}, InfoRequest::kVersion},
      {{"tovrin", "--help", "--version"}, InfoRequest::kNone},
      {{"tovrin", "--version", "x"}, InfoRequest::kNone},
      {{"tovrin", "a", "--help"}, InfoRequest::kNone},
      {{"tovrin", "--helpx"}, InfoRequest::kNone},
      {{"tovrin", "--HELP"}, InfoRequest::kNone},
      {{"tovrin", "-h"}, InfoRequest::kNone},
      {{"tovrin", "-V"}, InfoRequest::kNone},
      {{"tovrin", "--vers"}, InfoRequest::kNone},
      {{"tovrin", " --help"}, InfoRequest::kNone},
      {{"tovrin", ""}, InfoRequest::kNone},
      {{"tovrin", "a"}, InfoRequest::kNone},
  };
  for (const Case& c : kCases) {
    std::string trace;
    // Brackets keep an empty or padded argument visible in a failure message, as in [tovrin][] or
    // [tovrin][ --help].
    for (const char* argument : c.argv) trace += std::string("[") + argument + "]";
    SCOPED_TRACE(trace);
    EXPECT_EQ(ReadInfoRequest(int(c.argv.size()), c.argv.data()), c.request);
  }
}

// Runs AnswerInfoRequest with a pipe as standard output; returns what came
// through it.
std::string Answer(std::vector<const char*> argv, std::optional<int>* status) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const ProgramInfo info{"tovrin-setup", "Usage: tovrin-setup [a]\n"};
  *status = AnswerInfoRequest(int(argv.size()), argv.data(), info, fds[1]);
  ::close(fds[1]);
  // The write end is closed by now, so read returns 0 after the last byte; left open, the loop
  // would wait forever. The answer was written whole before this point, so it must fit in the
  // pipe's buffer.
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fds[0]);
  return out;
}

TEST(InfoRequestTest, AnswersOnTheGivenDescriptor) {
  std::optional<int> status;
  EXPECT_EQ(Answer({"tovrin-setup", "--help"}, &status), "Usage: tovrin-setup [a]\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Answer({"tovrin-setup", "--version"}, &status),
            "tovrin-setup " + std::string(kProjectVersion) + "\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Answer({"tovrin-setup", "a"}, &status), "");
  EXPECT_EQ(status, std::nullopt);
}

TEST(InfoRequestTest, AnAnswerThatCannotBeWrittenIsAFailure) {
  // This device opens normally but fails writes with ENOSPC, which gives the reason expected
  // below.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const char* argv[] = {"tovrin", "--version"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(AnswerInfoRequest(2, argv, {"tovrin", "help\n"}, full), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tovrin: cannot write to standard output: No space left on device\n");
  ::close(full);
}

TEST(InfoRequestTest, VersionIsDottedNumbers) {
  EXPECT_EQ(VersionLine("tovrin"), "tovrin " + std::string(kProjectVersion) + "\n");
  // find_first_not_of also returns npos for an empty string, so emptiness needs its own check.
  EXPECT_FALSE(kProjectVersion.empty());
  EXPECT_EQ(kProjectVersion.find_first_not_of("0123456789."), std::string_view::npos);
}

}  // namespace
}  // namespace tovrin
