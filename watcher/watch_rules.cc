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
  if (!arguments.empty() && arguments[0] == "--once") {
    parsed.once = true;
    first = 1;
  }
  const std::size_t count = arguments.size() - first;
  if (count < 1 || count > 3) return parsed;
  parsed.config_dir = arguments[first];
  if (count > 1 && arguments[first + 1] != "-") parsed.caller_log = arguments[first + 1];
  if (count > 2) parsed.tovrin = arguments[first + 2];
  parsed.valid = !parsed.config_dir.empty();
  return parsed;
}

namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

CheckFindings ReadCheck(std::string_view report) {
  CheckFindings check;
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    std::string_view line = report.substr(0, end);
    report.remove_prefix(end == std::string_view::npos ? report.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    check.lines.emplace_back(line);

    constexpr std::string_view kResult = "result: ";
    constexpr std::string_view kPath = "caller log path: ";
    if (StartsWith(line, kResult)) {
      // "result: WORD: ...": the word, small letters only.
      const std::string_view rest = line.substr(kResult.size());
      const std::size_t colon = rest.find(':');
      const std::string_view word = rest.substr(0, colon);
      if (colon != std::string_view::npos && !word.empty() &&
          std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
        check.result = word;
      }
    } else if (StartsWith(line, "problem: ")) {
      check.problems.emplace_back(line);
    } else if (StartsWith(line, kPath)) {
      std::string_view path = line.substr(kPath.size());
      path.remove_prefix(std::min(path.find_first_not_of(' '), path.size()));
      check.caller_log_path = path;
    }
  }
  return check;
}

Start StartFor(const CheckFindings& check, bool once) {
  if (check.result.empty()) return Start::kNoResult;
  const bool waiting = check.result == "waiting";
  if (!check.problems.empty() && (!once || waiting)) return Start::kProblems;
  if (once) return waiting ? Start::kQuiet : Start::kRunOnce;
  return Start::kWatch;
}

Steps::Action Steps::Step(const CheckFindings& check, const std::string& log_state) {
  if (check.result == "waiting") {
    if (in_progress_) return Action::kNothing;
    in_progress_ = true;
    return check.problems.empty() ? Action::kSayInProgress : Action::kReportProblems;
  }
  in_progress_ = false;
  // tovrin only reads the log, but another program that opens it for
  // writing and closes it unchanged makes a change all the same.
  if (log_state == last_seen_) return Action::kNothing;
  last_seen_ = log_state;
  return Action::kRunTovrin;
}

std::chrono::milliseconds QuietTimeLeft(std::chrono::steady_clock::time_point first,
                                        std::chrono::steady_clock::time_point last,
                                        std::chrono::steady_clock::time_point now) {
  const auto due = std::min(last + kQuiet, first + kLongestWait);
  if (now >= due) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

std::string InProgressMessage() { return "a call is in progress; tovrin runs when it ends"; }

std::string WatchingMessage(std::string_view caller_log, std::string_view config_dir) {
  return "watching " + std::string(caller_log) + " for " + std::string(config_dir);
}

std::string NoResultMessage(std::string_view config_dir) {
  return "tovrin --check gave no result in " + std::string(config_dir) + ":";
}

std::string ProblemsMessage(std::string_view config_dir) {
  return "tovrin --check in " + std::string(config_dir) + " found what keeps tovrin from working:";
}

std::string RunFailedMessage(int status, std::string_view config_dir) {
  return "tovrin ended with status " + std::to_string(status) + " in " + std::string(config_dir);
}

std::string LogLine(std::string_view date_and_time, std::string_view line) {
  return std::string(kName) + ": " + std::string(date_and_time) + " " + std::string(line);
}

}  // namespace tovrin::watch
