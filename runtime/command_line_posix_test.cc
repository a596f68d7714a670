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
  EXPECT_FALSE(kProjectVersion.empty());
  EXPECT_EQ(kProjectVersion.find_first_not_of("0123456789."), std::string_view::npos);
}

constexpr KnownOption kUpdaterOptions[] = {{"--check"}, {"--help"}, {"--version"}};
constexpr KnownOption kSetupOptions[] = {
    {"a", KnownOption::Place::kFirst}, {"--edit"}, {"--help"}, {"--version"}};

TEST(IgnoredArgumentsTest, FromTheFirstUnusedOneLessTheConsolesOwn) {
  const char* argv[] = {"tovrin-setup", "a", "--background=dark", "1", "--background", ""};
  EXPECT_EQ(IgnoredArguments(6, argv, 1),
            (std::vector<std::string_view>{"a", "1", "--background", ""}));
  EXPECT_EQ(IgnoredArguments(6, argv, 2), (std::vector<std::string_view>{"1", "--background", ""}));
  EXPECT_EQ(IgnoredArguments(6, argv, 6), std::vector<std::string_view>{});
  EXPECT_EQ(IgnoredArguments(1, argv, 1), std::vector<std::string_view>{});
}

TEST(IgnoredArgumentsTest, TheOptionAnArgumentWasMeantToBe) {
  struct Case {
    const char* argument;
    std::span<const KnownOption> known;
    std::string_view meant;
  };
  const Case kCases[] = {
      // Short forms: the one option that starts with the letter.
      {"-h", kUpdaterOptions, "--help"},
      {"-V", kUpdaterOptions, "--version"},
      {"-v", kUpdaterOptions, "--version"},
      {"-c", kUpdaterOptions, "--check"},
      {"-?", kUpdaterOptions, "--help"},
      {"-e", kSetupOptions, "--edit"},
      {"-x", kUpdaterOptions, ""},
      // The name with other dashes or in other letters.
      {"-help", kUpdaterOptions, "--help"},
      {"HELP", kUpdaterOptions, "--help"},
      {"check", kUpdaterOptions, "--check"},
      {"edit", kSetupOptions, "--edit"},
      {"-a", kSetupOptions, "a"},
      {"A", kSetupOptions, "a"},
      {"--a", kSetupOptions, "a"},
      // Starts of one name; a start several names share is none.
      {"--vers", kUpdaterOptions, "--version"},
      {"--ch", kUpdaterOptions, "--check"},
      {"--e", kSetupOptions, ""},
      // Typing slips: missing, added, changed, swapped letters.
      {"--chek", kUpdaterOptions, "--check"},
      {"--checkk", kUpdaterOptions, "--check"},
      {"--chack", kUpdaterOptions, "--check"},
      {"--cehck", kUpdaterOptions, "--check"},
      {"--hepl", kUpdaterOptions, "--help"},
      {"--verison", kUpdaterOptions, "--version"},
      {"--edti", kSetupOptions, "--edit"},
      {"--vresoin", kUpdaterOptions, "--version"},  // two slips in a long name
      {"--hlpe", kUpdaterOptions, ""},              // two in a short one are too many
      {"--checked", kUpdaterOptions, "--check"},
      {"--chequer", kUpdaterOptions, ""},
      // Words far from every option, and a single letter that is no slip.
      {"1", kUpdaterOptions, ""},
      {"1", kSetupOptions, ""},
      {"b", kSetupOptions, ""},
      {"aa", kSetupOptions, ""},
      {"--", kUpdaterOptions, ""},
      {"-", kSetupOptions, ""},
      {"", kUpdaterOptions, ""},
      {"--backgrund=dark", kUpdaterOptions, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("[") + c.argument + "]");
    EXPECT_EQ(NearestOption(c.argument, c.known), c.meant);
  }
}

TEST(IgnoredArgumentsTest, OneLineNamesThemAndHintsAtTheFirstThatHasAHint) {
  struct Case {
    std::vector<std::string_view> ignored;
    std::span<const KnownOption> known;
    std::string line;
  };
  const Case kCases[] = {
      {{}, kUpdaterOptions, ""},
      {{"--chek"},
       kUpdaterOptions,
       "tovrin: ignoring the argument --chek; did you mean --check?\n"},
      {{"-h"}, kUpdaterOptions, "tovrin: ignoring the argument -h; did you mean --help?\n"},
      {{"-V"}, kUpdaterOptions, "tovrin: ignoring the argument -V; did you mean --version?\n"},
      // What a logoff batch file passes: named, with nothing to suggest.
      {{"1"}, kUpdaterOptions, "tovrin: ignoring the argument 1\n"},
      {{"1", "%2"}, kUpdaterOptions, "tovrin: ignoring the arguments 1 %2\n"},
      {{"1", "--chek", "-V"},
       kUpdaterOptions,
       "tovrin: ignoring the arguments 1 --chek -V; did you mean --check?\n"},
      // A known option that does not stand alone.
      {{"--check", "x"},
       kUpdaterOptions,
       "tovrin: ignoring the arguments --check x; --check counts only as the one argument\n"},
      {{"--help", "--version"},
       kUpdaterOptions,
       "tovrin: ignoring the arguments --help --version; --help counts only as the one "
       "argument\n"},
      {{"edit"}, kSetupOptions, "tovrin: ignoring the argument edit; did you mean --edit?\n"},
      {{"x", "a"},
       kSetupOptions,
       "tovrin: ignoring the arguments x a; a counts only as the first argument\n"},
      // Shown so that the line stays one line that says what was typed.
      {{"", "two words"}, kUpdaterOptions, "tovrin: ignoring the arguments \"\" \"two words\"\n"},
      {{"\x1B[2J\n"}, kUpdaterOptions, "tovrin: ignoring the argument ?[2J?\n"},
  };
  for (const Case& c : kCases) {
    std::string trace;
    for (const std::string_view argument : c.ignored) trace += "[" + std::string(argument) + "]";
    SCOPED_TRACE(trace);
    EXPECT_EQ(IgnoredArgumentsLine("tovrin", c.ignored, c.known), c.line);
    const std::string text = IgnoredArgumentsText(c.ignored, c.known);
    EXPECT_EQ(text.empty() ? "" : "tovrin: " + text + "\n", c.line);
  }
}

TEST(IgnoredArgumentsTest, TheLineGoesToStandardError) {
  testing::internal::CaptureStderr();
  TellIgnoredArguments("tovrin", std::vector<std::string_view>{"-h"}, kUpdaterOptions);
  TellIgnoredArguments("tovrin", std::vector<std::string_view>{}, kUpdaterOptions);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tovrin: ignoring the argument -h; did you mean --help?\n");
}

}  // namespace
}  // namespace tovrin
