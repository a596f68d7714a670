#include "watcher/watcher.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string_view>

#include "console/backend.h"
#include "console/console.h"
#include "runtime/command_line.h"
#include "runtime/file_failure.h"
#include "runtime/run_error.h"
#include "updater/check.h"
#include "updater/updater.h"
#include "watcher/change_watch.h"
#include "watcher/watch_host.h"
#include "watcher/watch_rules.h"

namespace tovrin::watch {

namespace {

constexpr std::string_view kHelp = R"(Usage: tovrin-watch [--once] CONFIG_DIR [CALLER_LOG [TOVRIN]]
       tovrin-watch --help | --version

Runs tovrin after every call of a PCBoard 14.5 node. It watches the caller
log that line 2 of CONFIG_DIR/TOVRIN.CFG names, and TOVRIN.CFG itself, and
starts TOVRIN in CONFIG_DIR once a call has ended: when the log's final
record is a separator and the log has been quiet for a second. At start,
and whenever TOVRIN.CFG changes, it checks the board as `tovrin --check`
does, and follows the log that line 2 names then; when something keeps
tovrin from working it stops, with status 2 and what to mend.

  CONFIG_DIR  the node's configuration directory, which holds TOVRIN.CFG
  CALLER_LOG  the caller log; it must be the one TOVRIN.CFG names, and "-"
              or nothing stands for that one
  TOVRIN      the tovrin to run: a path, or a name looked for on the PATH;
              the tovrin beside tovrin-watch when not given
  --once      one step, then the end: tovrin runs unless a call is in
              progress; nothing is said unless something went wrong (for
              cron and the systemd unit tovrin@.service)

Environment:
  TOVRIN_DRIVE_A ... TOVRIN_DRIVE_Z
              the drive map, as tovrin reads it
  TOVRIN_WATCH_LOG
              a file the watcher appends to: one line per run, with the
              date and time, the call and tovrin's status, the screen of a
              run that did not end well, and the watcher's own messages
  TOVRIN_USER the account that owns the board's files (Linux): started as
              root, the watcher goes on as that account; started as root
              without it, the watcher stops

What the watcher says goes to standard error. SIGTERM, SIGINT and SIGHUP
(on Windows Ctrl-C, Ctrl-Break and closing the console) end it; a run of
tovrin under way is given the signal and waited for.

Exit status:
  0      stopped by a signal; --once: tovrin ended well, or a call is in
         progress
  1      --once: tovrin did not end well; the watch itself failed
  2      something keeps tovrin from working, or a wrong command line

See tovrin-watch(1) and tovrin(1).
)";

enum Tags { kLogTag = 0, kConfigurationTag = 1 };

// The logon line of the caller log's newest entry, as a run would read it:
// the updater's own stages over a screen that nobody sees.
std::string NewestCall() {
  OffScreenBackend backend;
  Console console(backend);
  try {
    auto updater = std::make_unique<Updater>(console);
    updater->LoadConfiguration();
    updater->ScanCallerFile();
    return CallShown(updater->logon_line().view());
  } catch (const ProgramEnd&) {
  } catch (const RunError&) {
  }
  return {};
}

class Watcher {
 public:
  explicit Watcher(const Arguments& arguments) : arguments_(arguments) {}

  int Run() {
    if (const std::string stop = TakeAccount(); !stop.empty()) return Stop({stop});

    const std::string named_dir = arguments_.config_dir;
    if (!host::IsDirectory(named_dir) || !HoldsConfiguration(named_dir)) {
      return Stop({"stopped: no TOVRIN.CFG in " + named_dir +
                   ". Name the node's configuration directory, the one that holds TOVRIN.CFG "
                   "(tovrin-setup writes the file)."});
    }
    std::string reason;
    tovrin_ = host::FindTovrin(arguments_.tovrin, &reason);
    if (tovrin_.empty()) return Stop({"stopped: " + reason + "."});
    if (const std::string path = host::Environment("TOVRIN_WATCH_LOG"); !path.empty()) {
      if (!log_.Open(path, &reason)) return Stop({LogParagraph(path, reason)});
    }
    if (!host::EnterDirectory(named_dir, &reason)) {
      return Stop({"stopped: cannot enter " + named_dir + ": " + reason + "."});
    }
    config_dir_ = AbsoluteHostPath("");

    check_ = CheckBoard();
    if (host::Stopping()) return 0;
    if (!arguments_.caller_log.empty() && !check_.caller_log_path.empty() &&
        !host::SamePath(arguments_.caller_log, check_.caller_log_path)) {
      return Stop({"stopped: " + arguments_.caller_log + " is not the caller log of " +
                   check_.configuration_path + ", whose line 2 names " + check_.caller_log_path +
                   ". Give that log, or - for it, or correct line 2 of TOVRIN.CFG."});
    }
    switch (StartFor(check_, arguments_.once)) {
      case Start::kProblems:
        return StopForProblems(false);
      case Start::kQuiet:
        return 0;
      case Start::kRunOnce:
        return RunTovrin() ? 0 : 1;
      case Start::kWatch:
        break;
    }
    if (const std::string stop = Follow(); !stop.empty()) return Stop({"stopped: " + stop + "."});
    Say({WatchingMessage(caller_log_, config_dir_)});
    Step(false);
    return Watch();
  }

 private:
  // TOVRIN_USER, and root without it.
  std::string TakeAccount() {
    const std::string user = host::Environment("TOVRIN_USER");
    if (const std::string stop = host::TakeAccount(user); !stop.empty()) return stop;
    if (user.empty() && host::RunsAsRoot()) return RootParagraph();
    return {};
  }

  // TOVRIN.CFG as the check looks it up: as written, in upper or in lower
  // case; the check tells of one in another case.
  static bool HoldsConfiguration(const std::string& directory) {
    for (const char* name : {"TOVRIN.CFG", "tovrin.cfg"}) {
      if (host::IsFile(directory + "/" + name)) return true;
    }
    return false;
  }

  // Watches the log the check names, and TOVRIN.CFG; what keeps it from
  // doing so, or nothing.
  std::string Follow() {
    if (check_.caller_log_path.empty()) {
      return "line 2 of " + check_.configuration_path + " leads to no file on a mapped drive";
    }
    changes_.Clear();
    caller_log_ = check_.caller_log_path;
    std::string reason;
    if (!changes_.Add(kLogTag, caller_log_, &reason)) {
      return "cannot watch the directory of the caller log " + caller_log_ + ": " + reason;
    }
    if (!changes_.Add(kConfigurationTag, check_.configuration_path, &reason)) {
      return "cannot watch the directory of " + check_.configuration_path + ": " + reason;
    }
    return {};
  }

  // Until a stop: a step once the watched files have been quiet.
  int Watch() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
      ChangeWatch::Event event = changes_.Wait(std::chrono::milliseconds(-1));
      unsigned tags = event.tags;
      if (event.kind == ChangeWatch::Event::kChanged) {
        // The host writes a call's entry record by record, and an editor
        // may write TOVRIN.CFG in pieces: one step once they are quiet.
        const Clock::time_point first = Clock::now();
        Clock::time_point last = first;
        for (;;) {
          const auto left = QuietTimeLeft(first, last, Clock::now());
          if (left.count() == 0) break;
          event = changes_.Wait(left);
          if (event.kind == ChangeWatch::Event::kChanged) {
            tags |= event.tags;
            last = Clock::now();
          } else if (event.kind != ChangeWatch::Event::kTimedOut) {
            break;
          }
        }
        if (event.kind == ChangeWatch::Event::kChanged ||
            event.kind == ChangeWatch::Event::kTimedOut) {
          if (const int status = Step((tags & (1u << kConfigurationTag)) != 0); status >= 0) {
            return status;
          }
          continue;
        }
      }
      if (event.kind == ChangeWatch::Event::kStop) return 0;
      if (event.kind == ChangeWatch::Event::kFailed) {
        Say({"the watch ended: " + event.reason});
        return 1;
      }
    }
  }

  // The step after a change: the exit status when the watcher stops, or -1.
  int Step(bool configuration_changed) {
    check_ = CheckBoard();
    if (host::Stopping()) return 0;
    const bool followed = check_.caller_log_path != caller_log_;
    if (configuration_changed || followed) {
      // TOVRIN.CFG is new: it must check as at start, and its list and
      // colours may be new too, so the step runs tovrin in any case.
      if (StartFor(check_, false) == Start::kProblems) return StopForProblems(true);
      steps_.Forget();
      if (followed) {
        if (const std::string stop = Follow(); !stop.empty())
          return Stop({"stopped: " + stop + "."});
        Say({FollowingMessage(caller_log_, config_dir_)});
      }
    }
    switch (steps_.Step(check_, host::FileState(caller_log_))) {
      case Steps::Action::kNothing:
        break;
      case Steps::Action::kSayInProgress:
        Say({InProgressMessage()});
        break;
      case Steps::Action::kReportProblems: {
        std::vector<std::string> lines;
        for (const std::string& problem : Troubles(check_)) lines.push_back("problem: " + problem);
        Say(lines);
        break;
      }
      case Steps::Action::kRunTovrin:
        RunTovrin();
        break;
    }
    return -1;
  }

  // Runs tovrin; false, with a report, when it did not end well.
  bool RunTovrin() {
    const std::string call = NewestCall();
    // A start that fails may fail for a moment only (a loaded system, a
    // tovrin being replaced, a scanner holding the file), and the call's
    // banner would wait for the next call: it is tried again, after 1, 2
    // and 4 seconds. Nothing ran, so nothing is done twice.
    host::ChildRun run = host::RunChild(tovrin_);
    for (int pause_seconds = 1; !run.started && pause_seconds <= 4; pause_seconds *= 2) {
      if (host::Stopping()) break;
      Say({"cannot start " + tovrin_ + ": " + run.failure + "; trying again in " +
           std::to_string(pause_seconds) + " s"});
      if (host::WaitForStop(pause_seconds * 1000)) break;
      run = host::RunChild(tovrin_);
    }
    // The stop that ends the watcher broke the run off too, or kept it
    // from starting: a Ctrl-C on the console ends a program that is still
    // starting, and Windows then reports the start as failed.
    if (host::Stopping()) return true;
    if (!run.started) {
      Say({"cannot start " + tovrin_ + ": " + run.failure});
      return false;
    }
    const std::string line = RunLine(run.status, config_dir_, call);
    if (run.status == 0 && run.errors.empty()) {
      Log({line});
      return true;
    }
    // Standard error gets the run's line and what tovrin said there; the
    // log its screen as well.
    std::vector<std::string> said = {line};
    std::vector<std::string> logged = {line};
    std::vector<std::string> screen = Lines(run.screen);
    while (!screen.empty() && screen.back().empty()) screen.pop_back();
    while (!screen.empty() && screen.front().empty()) screen.erase(screen.begin());
    for (const std::string& row : screen) logged.push_back(ScreenLine(row));
    for (const std::string& error : Lines(run.errors)) {
      said.push_back(ScreenLine(error));
      logged.push_back(ScreenLine(error));
    }
    // The log first, as in Say.
    Log(logged);
    for (const std::string& text : said) host::WriteError(std::string(kName) + ": " + text + "\n");
    return false;
  }

  int StopForProblems(bool changed) {
    std::vector<std::string> lines = {ProblemsParagraph(config_dir_, changed, Troubles(check_))};
    // A cut log is only a warning of the check's, which a run does not mind:
    // here it is a problem of its own.
    if (!check_.caller_log_cut.empty()) lines.push_back("problem: " + check_.caller_log_cut);
    for (std::string& line : Lines(check_.text)) lines.push_back(std::move(line));
    return Stop(lines);
  }

  // What the watcher says: on standard error, and dated in its log.
  void Say(const std::vector<std::string>& lines) {
    // The log first: whoever reads the line on standard error finds it there.
    Log(lines);
    for (const std::string& line : lines) {
      host::WriteError(std::string(kName) + ": " + line + "\n");
    }
  }

  void Log(const std::vector<std::string>& lines) {
    if (!log_.is_open()) return;
    const std::string now = host::Now();
    std::string text;
    for (const std::string& line : lines) text += LogLine(now, line) + "\n";
    log_.Append(text);
  }

  int Stop(const std::vector<std::string>& lines) {
    Say(lines);
    return 2;
  }

  Arguments arguments_;
  std::string config_dir_;
  std::string tovrin_;
  std::string caller_log_;
  host::LogFile log_;
  CheckReport check_;
  Steps steps_;
  ChangeWatch changes_;
};

}  // namespace

int WatcherMain(const std::vector<std::string>& arguments) {
  const Arguments parsed = ParseArguments(arguments);
  if (parsed.help) return host::WriteOut(kHelp) ? 0 : 1;
  if (parsed.version) return host::WriteOut(VersionLine(kName)) ? 0 : 1;
  if (!parsed.valid) {
    host::WriteError(std::string(kName) + ": " + std::string(kUsage) + "\n");
    return 2;
  }
  host::CatchStops();
  try {
    return Watcher(parsed).Run();
  } catch (const std::exception& error) {
    host::WriteError(std::string(kName) + ": stopped: " + error.what() + "\n");
    return 1;
  }
}

}  // namespace tovrin::watch
