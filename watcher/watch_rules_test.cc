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
  EXPECT_TRUE(ParseArguments({"--version"}).version);
  // Only alone: as the first of more, an option is no directory.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"--help", "NODE1"}, {"--version", "NODE1"}, {"-x"}}) {
    const Arguments parsed = ParseArguments(wrong);
    EXPECT_FALSE(parsed.valid || parsed.help || parsed.version) << wrong[0];
  }
}

CheckReport Check(CheckResult result, int problems = 0) {
  CheckReport check;
  check.result = result;
  check.problems = problems;
  for (int i = 0; i < problems; ++i) check.problem_texts.push_back("problem " + std::to_string(i));
  return check;
}

TEST(WatchStartTest, AProblemStopsTheWatcherAndOnceRunsBetweenCallsOnly) {
  struct Case {
    CheckResult result;
    int problems;
    Start watching, once;
  };
  const Case kCases[] = {
      {CheckResult::kReady, 0, Start::kWatch, Start::kRunOnce},
      {CheckResult::kQuiet, 0, Start::kWatch, Start::kRunOnce},
      {CheckResult::kWaiting, 0, Start::kWatch, Start::kQuiet},
      // tovrin tells of a problem in its own words when --once runs it; a
      // call in progress would keep it from running at all.
      {CheckResult::kFailing, 2, Start::kProblems, Start::kRunOnce},
      {CheckResult::kWaiting, 1, Start::kProblems, Start::kProblems},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << int(c.result) << " with " << c.problems << " problems");
    EXPECT_EQ(StartFor(Check(c.result, c.problems), false), c.watching);
    EXPECT_EQ(StartFor(Check(c.result, c.problems), true), c.once);
  }
  // A log cut inside a record is only the check's warning, and stops the
  // watcher all the same: no call's end would ever show.
  CheckReport cut = Check(CheckResult::kWaiting);
  cut.caller_log_cut = "the caller log ends inside a record: 63 bytes after its last whole record";
  EXPECT_EQ(Troubles(cut), std::vector<std::string>{cut.caller_log_cut});
  EXPECT_EQ(StartFor(cut, false), Start::kProblems);
  EXPECT_EQ(StartFor(cut, true), Start::kProblems);
}

TEST(WatchStepsTest, OneRunPerCallBetweenCallsAndOneWordPerCallDuringOne) {
  using Action = Steps::Action;
  struct Step {
    const char* what;
    CheckResult result;
    int problems;
    std::string log_state;
    Action action;
  };
  const Step kSteps[] = {
      {"the log does not exist yet", CheckResult::kFailing, 1, "", Action::kNothing},
      {"the first step when the watch is up", CheckResult::kReady, 0, "2304 12:00",
       Action::kRunTovrin},
      {"a change that left the log as it was", CheckResult::kReady, 0, "2304 12:00",
       Action::kNothing},
      {"a call starts", CheckResult::kWaiting, 0, "2368 12:05", Action::kSayInProgress},
      {"its next record", CheckResult::kWaiting, 0, "2432 12:06", Action::kNothing},
      {"a record that spoils the board", CheckResult::kWaiting, 1, "2496 12:07", Action::kNothing},
      {"the call ends", CheckResult::kReady, 0, "2752 12:10", Action::kRunTovrin},
      {"the next call, with a problem", CheckResult::kWaiting, 1, "2816 12:20",
       Action::kReportProblems},
      {"and its end", CheckResult::kQuiet, 0, "3072 12:25", Action::kRunTovrin},
      {"a failing board whose log moved", CheckResult::kFailing, 2, "3136 12:30",
       Action::kRunTovrin},
  };
  Steps steps;
  for (const Step& step : kSteps) {
    EXPECT_EQ(steps.Step(Check(step.result, step.problems), step.log_state), step.action)
        << step.what;
  }

  // TOVRIN.CFG changed: the next step between calls runs tovrin though the
  // log is as it was, once; during a call it waits for the call's end.
  steps.Forget();
  EXPECT_EQ(steps.Step(Check(CheckResult::kReady), "3136 12:30"), Action::kRunTovrin);
  EXPECT_EQ(steps.Step(Check(CheckResult::kReady), "3136 12:30"), Action::kNothing);
  steps.Forget();
  EXPECT_EQ(steps.Step(Check(CheckResult::kWaiting), "3200 12:40"), Action::kSayInProgress);
  EXPECT_EQ(steps.Step(Check(CheckResult::kReady), "3456 12:45"), Action::kRunTovrin);
  EXPECT_EQ(steps.Step(Check(CheckResult::kReady), "3456 12:45"), Action::kNothing);
}

TEST(WatchLogTest, OneLinePerRunWithTheCallAndTheStatus) {
  EXPECT_EQ(CallShown("12-20-26 (08:15)  OLIVE MARCHETTI (14400E) (G) BANGOR, ME        "),
            "12-20-26 (08:15)  OLIVE MARCHETTI (14400E) (G) BANGOR, ME");
  EXPECT_EQ(CallShown(" "), "");
  EXPECT_EQ(RunLine(0, "/srv/bbs/NODE1", "12-20-26 (08:15)  OLIVE MARCHETTI"),
            "tovrin ended with status 0 in /srv/bbs/NODE1, for the call "
            "\"12-20-26 (08:15)  OLIVE MARCHETTI\"");
  EXPECT_EQ(RunLine(5, "D:\\NODE1", ""),
            "tovrin ended with status 5 in D:\\NODE1, for no call (the caller log holds no "
            "entry it could read)");
  EXPECT_EQ(LogLine("2026-12-20 08:27:03", "watching"), "2026-12-20 08:27:03 watching");
  EXPECT_EQ(ScreenLine(" Updating Text files: 10"), "  |  Updating Text files: 10");
  // A screen's rows lose the blanks that end them; CR LF and LF end lines
  // alike, and a last line without an end counts.
  EXPECT_EQ(Lines("one   \r\n\r\ntwo\nthree"),
            (std::vector<std::string>{"one", "", "two", "three"}));
  EXPECT_TRUE(Lines("").empty());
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
