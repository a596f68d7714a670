#pragma once

// The rules of tovrin-watch, the program that runs tovrin after every call,
// on Linux and on Windows alike. Pure, so that they are tested on every
// host; the program (watcher.cc) checks the board in its own process,
// starts tovrin, watches the files and keeps the time through the host's
// pieces (watch_host.h, change_watch.h).
//
//   tovrin-watch [--once] CONFIG_DIR [CALLER_LOG [TOVRIN]]
//
// At start it checks the board of CONFIG_DIR as `tovrin --check` does. A
// check that finds a problem stops it at once with the check's report
// (status 2); otherwise it watches the caller log that line 2 of TOVRIN.CFG
// names, and TOVRIN.CFG itself, runs tovrin once when the watch is up, then
// after every change of the log, once the log has been quiet for a second
// (ten seconds at most after the first change), so that a call gives one
// run rather than one per record. It runs tovrin only
//  - between calls: when the log's final whole record is a separator (the
//    check's result is not "waiting"); during a call it says once that a
//    call is in progress, or names the problems the check found;
//  - when the log's size or time of last writing moved since the last run,
//    or TOVRIN.CFG changed since.
// --once does one such step and ends, silent unless something went wrong.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "updater/check.h"

namespace tovrin::watch {

inline constexpr std::string_view kName = "tovrin-watch";
inline constexpr std::string_view kUsage =
    "usage: tovrin-watch [--once] CONFIG_DIR [CALLER_LOG [TOVRIN]]";

struct Arguments {
  bool help = false;  // --help or /?: the help, status 0
  bool version = false;
  bool once = false;
  std::string config_dir;
  std::string caller_log;  // empty: the one TOVRIN.CFG names ("-" says so too)
  std::string tovrin;      // empty: tovrin beside the watcher
  bool valid = false;      // false: the usage, status 2
};

// The arguments after the program's name.
Arguments ParseArguments(const std::vector<std::string>& arguments);

// What the watcher does at start, after the first check; also after
// TOVRIN.CFG changed, where the start's stops hold too.
enum class Start {
  kProblems,  // stop (status 2) with the check's report
  kQuiet,     // --once during a call: end with status 0, nothing said
  kRunOnce,   // --once: run tovrin, end with 1 if it did not end well, else 0
  kWatch,     // watch the log
};

// What stops the watcher: the check's problems, and a caller log cut
// inside a record, which a run does not mind but which never again shows a
// call's end where the watcher looks for it.
std::vector<std::string> Troubles(const CheckReport& check);

// A trouble stops the watcher; --once only when a call is in progress, for
// a run of tovrin tells what is wrong with its own words.
Start StartFor(const CheckReport& check, bool once);

// The watch itself, from one step to the next: the step after each change
// of the log (and the first one when the watch is up) checks the board and
// asks what to do with what the check found and the log's state now.
class Steps {
 public:
  enum class Action {
    kNothing,
    kSayInProgress,   // "a call is in progress; tovrin runs when it ends"
    kReportProblems,  // the check's problems, as a report
    kRunTovrin,
  };

  // `log_state`: the log's size and time of last writing as text; empty
  // when it cannot be read.
  Action Step(const CheckReport& check, const std::string& log_state);

  // TOVRIN.CFG changed: the next step between calls runs tovrin, whatever
  // the log's state, for the list or the colours may be new.
  void Forget() { forgotten_ = true; }

 private:
  bool in_progress_ = false;
  bool forgotten_ = false;
  std::string last_seen_;  // the log's state when tovrin last ran
};

// How long the watcher still waits for the files to be quiet, given when
// the first and the last change since the step before came; zero when the
// step is due.
std::chrono::milliseconds QuietTimeLeft(std::chrono::steady_clock::time_point first,
                                        std::chrono::steady_clock::time_point last,
                                        std::chrono::steady_clock::time_point now);

inline constexpr std::chrono::seconds kQuiet{1};
inline constexpr std::chrono::seconds kLongestWait{10};

// The call a run is for, as its log line names it: the newest entry's
// logon line without the blanks that fill its record; empty for none.
std::string CallShown(std::string_view logon_line);

// One line per run: "tovrin ended with status 0 in DIR, for the call
// "12-20-26 (08:15)  OLIVE MARCHETTI ..."".
std::string RunLine(int status, std::string_view config_dir, std::string_view call);
// A line of what a run that did not end well wrote, below its run line.
std::string ScreenLine(std::string_view line);
// A line of the log file: the date and time, then the line.
std::string LogLine(std::string_view date_and_time, std::string_view line);
// The lines of `text`, without their ends (LF or CR LF) and without the
// blanks that end a screen's row; no line for the end of the last.
std::vector<std::string> Lines(std::string_view text);

// The messages.
std::string InProgressMessage();
std::string WatchingMessage(std::string_view caller_log, std::string_view config_dir);
std::string FollowingMessage(std::string_view caller_log, std::string_view config_dir);
// The paragraph that stops the watcher when the check finds a problem,
// before the check's report; `changed` when TOVRIN.CFG changed under a
// running watcher.
std::string ProblemsParagraph(std::string_view config_dir, bool changed,
                              const std::vector<std::string>& problems);
std::string RootParagraph();
std::string LogParagraph(std::string_view path, std::string_view reason);

}  // namespace tovrin::watch
