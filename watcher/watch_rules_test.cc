#include "watcher/watch_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tovrin::watch {
namespace {

TEST(WatchArgumentsTest, TheCommandLinesOfTheLinuxWatcher) {
  struct Case {
    std::vector<std::string> arguments;
    bool valid, once;
    std::string config_dir, caller_log, tovrin;
  };
  const Case kCases[] = {
      {{"C:\\PCB\\NODE1"}, true, false, "C:\\PCB\\NODE1", "", ""},
      {{"NODE1", "C:\\PCB\\CALLER"}, true, false, "NODE1", "C:\\PCB\\CALLER", ""},
      {{"NODE1", "-", "D:\\bin\\tovrin.exe"}, true, false, "NODE1", "", "D:\\bin\\tovrin.exe"},
      {{"--once", "NODE1"}, true, true, "NODE1", "", ""},
      {{"--once", "NODE1", "CALLER", "tovrin"}, true, true, "NODE1", "CALLER", "tovrin"},
      {{}, false, false, "", "", ""},
      {{"--once"}, false, true, "", "", ""},
      {{"NODE1", "CALLER", "tovrin", "more"}, false, false, "", "", ""},
      {{""}, false, false, "", "", ""},
  };
  for (const Case& c : kCases) {
    const Arguments parsed = ParseArguments(c.arguments);
    SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, first "
                                    << (c.arguments.empty() ? "none" : c.arguments[0]));
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(parsed.valid, c.valid);
    EXPECT_EQ(parsed.once, c.once);
    if (!c.valid) continue;
    EXPECT_EQ(parsed.config_dir, c.config_dir);
    EXPECT_EQ(parsed.caller_log, c.caller_log);
    EXPECT_EQ(parsed.tovrin, c.tovrin);
  }
  for (const char* help : {"--help", "/?"}) {
    EXPECT_TRUE(ParseArguments({help}).help) << help;
  }
}

// A report of tovrin --check as it comes, CR LF line ends included where a
// Windows program's output has them.
constexpr std::string_view kWaitingReport =
    "tovrin --check in C:\\PCB\\NODE1: what a run here would use and do now; nothing is "
    "changed\r\n"
    "line 2, caller log:         \"C:\\PCB\\CALLER\"\r\n"
    "caller log path:            C:\\PCB\\CALLER\r\n"
    "caller log:                 readable; 2496 bytes: 39 whole records of 64 bytes\r\n"
    "final record:               record 38, not a separator: a call is in progress\r\n"
    "problem: cannot open template GEN\\20.TMP\r\n"
    "warning: result: of a kind no script should take\r\n"
    "problem: cannot open template GEN\\110.TMP\r\n"
    "result: waiting: the final record of the caller log is not a separator, so a call is "
    "still going on\r\n";

TEST(WatchCheckTest, TheResultTheProblemsAndTheCallerLogOfAReport) {
  const CheckFindings check = ReadCheck(kWaitingReport);
  EXPECT_EQ(check.result, "waiting");
  EXPECT_EQ(check.caller_log_path, "C:\\PCB\\CALLER");
  EXPECT_EQ(check.problems,
            (std::vector<std::string>{"problem: cannot open template GEN\\20.TMP",
                                      "problem: cannot open template GEN\\110.TMP"}));
  ASSERT_EQ(check.lines.size(), 9u);
  EXPECT_EQ(check.lines[2], "caller log path:            C:\\PCB\\CALLER");
  EXPECT_EQ(check.lines.back().substr(0, 17), "result: waiting: ");

  // LF line ends and no line end after the last line read the same.
  const CheckFindings plain = ReadCheck(
      "caller log path: /srv/bbs/PCB/CALLER\nresult: ready: a run now would rebuild all 3");
  EXPECT_EQ(plain.result, "ready");
  EXPECT_EQ(plain.caller_log_path, "/srv/bbs/PCB/CALLER");
  EXPECT_TRUE(plain.problems.empty());
}

TEST(WatchCheckTest, NoResultWithoutAResultLineOfASmallWord) {
  for (const char* report :
       {"", "tovrin: cannot open TOVRIN.CFG\n", "result: Ready: capitals\n", "result: no colon\n",
        "result: : empty\n", " result: ready: indented\n"}) {
    EXPECT_EQ(ReadCheck(report).result, "") << report;
  }
}

CheckFindings Check(std::string result, int problems = 0) {
  CheckFindings check;
  check.result = std::move(result);
  for (int i = 0; i < problems; ++i) check.problems.push_back("problem: " + std::to_string(i));
  return check;
}

TEST(WatchStartTest, AProblemStopsTheWatcherAndOnceRunsBetweenCallsOnly) {
  struct Case {
    std::string result;
    int problems;
    Start watching, once;
  };
  const Case kCases[] = {
      {"", 0, Start::kNoResult, Start::kNoResult},
      {"ready", 0, Start::kWatch, Start::kRunOnce},
      {"quiet", 0, Start::kWatch, Start::kRunOnce},
      {"waiting", 0, Start::kWatch, Start::kQuiet},
      // tovrin tells of a problem in its own words when --once runs it; a
      // call in progress would keep it from running at all.
      {"failing", 2, Start::kProblems, Start::kRunOnce},
      {"waiting", 1, Start::kProblems, Start::kProblems},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.result + " with " + std::to_string(c.problems) + " problems");
    EXPECT_EQ(StartFor(Check(c.result, c.problems), false), c.watching);
    EXPECT_EQ(StartFor(Check(c.result, c.problems), true), c.once);
  }
}

TEST(WatchStepsTest, OneRunPerCallBetweenCallsAndOneWordPerCallDuringOne) {
  using Action = Steps::Action;
  struct Step {
    const char* what;
    std::string result;
    int problems;
    std::string log_state;
    Action action;
  };
  const Step kSteps[] = {
      {"the log does not exist yet", "failing", 1, "", Action::kNothing},
      {"the first step when the watch is up", "ready", 0, "2304 12:00", Action::kRunTovrin},
      {"a change that left the log as it was", "ready", 0, "2304 12:00", Action::kNothing},
      {"a call starts", "waiting", 0, "2368 12:05", Action::kSayInProgress},
      {"its next record", "waiting", 0, "2432 12:06", Action::kNothing},
      {"a record that spoils the board", "waiting", 1, "2496 12:07", Action::kNothing},
      {"the call ends", "ready", 0, "2752 12:10", Action::kRunTovrin},
      {"the next call, with a problem", "waiting", 1, "2816 12:20", Action::kReportProblems},
      {"and its end", "quiet", 0, "3072 12:25", Action::kRunTovrin},
      {"a failing board whose log moved", "failing", 2, "3136 12:30", Action::kRunTovrin},
  };
  Steps steps;
  for (const Step& step : kSteps) {
    EXPECT_EQ(steps.Step(Check(step.result, step.problems), step.log_state), step.action)
        << step.what;
  }
}

TEST(WatchQuietTest, ASecondAfterTheLastChangeAndTenAfterTheFirstAtMost) {
  using std::chrono::milliseconds;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  struct Case {
    int last, now;  // milliseconds after the first change
    int left;
  };
  const Case kCases[] = {
      {0, 0, 1000},     {0, 400, 600},     {0, 1000, 0},      {0, 5000, 0},
      {700, 1200, 500}, {9500, 9600, 400}, {9800, 9900, 100}, {9990, 10000, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(QuietTimeLeft(t0, t0 + milliseconds(c.last), t0 + milliseconds(c.now)),
              milliseconds(c.left))
        << "last " << c.last << ", now " << c.now;
  }
}

}  // namespace
}  // namespace tovrin::watch
