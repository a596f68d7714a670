#include "watcher/watch_rules.h"

#include <algorithm>

namespace tovrin::watch {

Arguments ParseArguments(const std::vector<std::string>& arguments) {
  Arguments parsed;
  std::size_t first = 0;
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "/?")) {
    parsed.help = true;
    return parsed;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    parsed.version = true;
    return parsed;
  }
  if (!arguments.empty() && arguments[0] == "--once") {
    parsed.once = true;
    first = 1;
  }
  const std::size_t count = arguments.size() - first;
  if (count < 1 || count > 3) return parsed;
  parsed.config_dir = arguments[first];
  if (count > 1 && arguments[first + 1] != "-") parsed.caller_log = arguments[first + 1];
  if (count > 2) parsed.tovrin = arguments[first + 2];
  parsed.valid = !parsed.config_dir.empty() && parsed.config_dir[0] != '-';
  return parsed;
}

std::vector<std::string> Troubles(const CheckReport& check) {
  std::vector<std::string> troubles = check.problem_texts;
  if (!check.caller_log_cut.empty()) troubles.push_back(check.caller_log_cut);
  return troubles;
}

Start StartFor(const CheckReport& check, bool once) {
  const bool waiting = check.result == CheckResult::kWaiting;
  if (!Troubles(check).empty() && (!once || waiting)) return Start::kProblems;
  if (once) return waiting ? Start::kQuiet : Start::kRunOnce;
  return Start::kWatch;
}

Steps::Action Steps::Step(const CheckReport& check, const std::string& log_state) {
  if (check.result == CheckResult::kWaiting) {
    if (in_progress_) return Action::kNothing;
    in_progress_ = true;
    return Troubles(check).empty() ? Action::kSayInProgress : Action::kReportProblems;
  }
  in_progress_ = false;
  // tovrin only reads the log, but another program that opens it for
  // writing and closes it unchanged makes a change all the same.
  if (log_state == last_seen_ && !forgotten_) return Action::kNothing;
  last_seen_ = log_state;
  forgotten_ = false;
  return Action::kRunTovrin;
}

std::chrono::milliseconds QuietTimeLeft(std::chrono::steady_clock::time_point first,
                                        std::chrono::steady_clock::time_point last,
                                        std::chrono::steady_clock::time_point now) {
  const auto due = std::min(last + kQuiet, first + kLongestWait);
  if (now >= due) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

std::string CallShown(std::string_view logon_line) {
  const std::size_t last = logon_line.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  const std::size_t first = logon_line.find_first_not_of(' ');
  return std::string(logon_line.substr(first, last + 1 - first));
}

std::string RunLine(int status, std::string_view config_dir, std::string_view call) {
  std::string line =
      "tovrin ended with status " + std::to_string(status) + " in " + std::string(config_dir);
  line += call.empty() ? ", for no call (the caller log holds no entry it could read)"
                       : ", for the call \"" + std::string(call) + "\"";
  return line;
}

std::string ScreenLine(std::string_view line) { return "  | " + std::string(line); }

std::string LogLine(std::string_view date_and_time, std::string_view line) {
  return std::string(date_and_time) + " " + std::string(line);
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

std::string InProgressMessage() { return "a call is in progress; tovrin runs when it ends"; }

std::string WatchingMessage(std::string_view caller_log, std::string_view config_dir) {
  return "watching " + std::string(caller_log) + " for " + std::string(config_dir);
}

std::string FollowingMessage(std::string_view caller_log, std::string_view config_dir) {
  return "TOVRIN.CFG changed: watching " + std::string(caller_log) +
         ", the caller log its line 2 " + "now names, for " + std::string(config_dir);
}

std::string ProblemsParagraph(std::string_view config_dir, bool changed,
                              const std::vector<std::string>& problems) {
  std::string paragraph = "stopped: ";
  paragraph +=
      changed ? "TOVRIN.CFG changed, and tovrin cannot work in " : "tovrin cannot work in ";
  paragraph += config_dir;
  paragraph += " as the board stands: ";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) paragraph += "; and ";
    paragraph += problems[i];
  }
  paragraph +=
      ". Mend that and start the watcher again (status 2 keeps systemd from restarting it). "
      "The report of the check follows, as `tovrin --check` in that directory gives it:";
  return paragraph;
}

std::string RootParagraph() {
  return "stopped: the watcher runs as root and TOVRIN_USER names no account to run tovrin "
         "as. The security files a run made would belong to root, and every later run as the "
         "board's account would stop on them with Runtime error 005. Set TOVRIN_USER to the "
         "account that owns the board's files (TOVRIN_USER=bbs in /etc/tovrin/NODE1.conf for "
         "the systemd units; TOVRIN_USER=root if the board's files are root's on purpose), or "
         "start the watcher as that account.";
}

std::string LogParagraph(std::string_view path, std::string_view reason) {
  return "stopped: the watcher's log " + std::string(path) +
         " (TOVRIN_WATCH_LOG) cannot be written: " + std::string(reason) +
         ". The account that runs tovrin must be able to append to it: make its directory, "
         "give the file to that account (chown), or name another file in TOVRIN_WATCH_LOG, "
         "or leave it unset.";
}

}  // namespace tovrin::watch
