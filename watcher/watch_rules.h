#pragma once

// The rules of tovrin-watch, the program that runs tovrin after every call
// on Windows, where the Linux side's tovrin-watch.sh has no inotify, cron or
// systemd to lean on. Pure, so that they are tested on every platform; the
// program (tovrin_watch_win32.cc) starts the processes, watches the
// directory and keeps the time.
//
//   tovrin-watch [--once] CONFIG_DIR [CALLER_LOG [TOVRIN]]
//
// At start it runs `tovrin --check` in CONFIG_DIR. A check that finds a
// problem stops it at once with the check's report (status 2); otherwise
// it watches the caller log that the check names on its "caller log path:"
// line, runs tovrin once when the watch is up, then after every change of
// the log, once the log has been quiet for a second (ten seconds at most
// after the first change), so that a call gives one run rather than one per
// record. It runs tovrin only
//  - between calls: when the log's final whole record is a separator (the
//    check's result is not "waiting"); during a call it says once that a
//    call is in progress, or names the problems the check found;
//  - when the log's size or time of last writing moved since the last run.
// A run that ends with a status other than 0, or writes anything to its
// standard error, is reported. --once does one such step and ends, silent
// unless something went wrong.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::watch {

inline constexpr std::string_view kName = "tovrin-watch";
inline constexpr std::string_view kUsage =
    "usage: tovrin-watch [--once] CONFIG_DIR [CALLER_LOG [TOVRIN]]";

struct Arguments {
  bool help = false;  // --help or /?: the usage, status 0
  bool once = false;
  std::string config_dir;
  std::string caller_log;  // empty: the one the check names ("-" says so too)
  std::string tovrin;      // empty: tovrin beside the watcher
  bool valid = false;      // false: the usage, status 2
};

// The arguments after the program's name.
Arguments ParseArguments(const std::vector<std::string>& arguments);

// What tovrin --check said, as the watcher reads it.
struct CheckFindings {
  std::vector<std::string> lines;     // the whole report, stdout and stderr
  std::string result;                 // "ready", "quiet", "waiting", "failing"; empty for none
  std::vector<std::string> problems;  // the "problem: " lines, whole
  std::string caller_log_path;        // the "caller log path: " line's value
};

CheckFindings ReadCheck(std::string_view report);

// What the watcher does at start, after the first check.
enum class Start {
  kNoResult,  // stop (status 2) with "gave no result" and the report
  kProblems,  // stop (status 2) with "found what keeps tovrin from working" and the report
  kQuiet,     // --once during a call: end with status 0, nothing said
  kRunOnce,   // --once: run tovrin, end with 1 if it did not end well, else 0
  kWatch,     // watch the log
};

// A problem stops the watcher; --once only when a call is in progress, for
// a run of tovrin tells what is wrong with its own words.
Start StartFor(const CheckFindings& check, bool once);

// The watch itself, from one step to the next: the step after each change
// of the log (and the first one when the watch is up) checks the board and
// asks what to do with what the check found and the log's state now.
class Steps {
 public:
  enum class Action {
    kNothing,
    kSayInProgress,   // "a call is in progress; tovrin runs when it ends"
    kReportProblems,  // the check's problem lines, as a report
    kRunTovrin,
  };

  // `log_state`: the log's size and time of last writing as text; empty
  // when it cannot be read.
  Action Step(const CheckFindings& check, const std::string& log_state);

 private:
  bool in_progress_ = false;
  std::string last_seen_;  // the log's state when tovrin last ran
};

// How long the watcher still waits for the log to be quiet, given when the
// first and the last change since the step before came; zero when the step
// is due.
std::chrono::milliseconds QuietTimeLeft(std::chrono::steady_clock::time_point first,
                                        std::chrono::steady_clock::time_point last,
                                        std::chrono::steady_clock::time_point now);

inline constexpr std::chrono::seconds kQuiet{1};
inline constexpr std::chrono::seconds kLongestWait{10};

// The messages.
std::string InProgressMessage();
std::string WatchingMessage(std::string_view caller_log, std::string_view config_dir);
std::string NoResultMessage(std::string_view config_dir);
std::string ProblemsMessage(std::string_view config_dir);
std::string RunFailedMessage(int status, std::string_view config_dir);
// A line of a report in the log file: the program, the date and the line.
std::string LogLine(std::string_view date_and_time, std::string_view line);

}  // namespace tovrin::watch
