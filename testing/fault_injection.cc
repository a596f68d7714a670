#include "testing/fault_injection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovrin::fault_injection {
namespace {

constexpr struct {
  const char* name;
  Kind kind;
  bool transfers;  // takes "short" and "zero"
} kKinds[] = {
    {"open", Kind::kOpen, false},    {"read", Kind::kRead, true},
    {"pread", Kind::kPread, true},   {"write", Kind::kWrite, true},
    {"pwrite", Kind::kPwrite, true}, {"close", Kind::kClose, false},
    {"fsync", Kind::kFsync, false},  {"rename", Kind::kRename, false},
    {"fstat", Kind::kFstat, false},
};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

// Reads one "KIND:PATTERN:NTH:RESULT"; the pattern may hold colons itself
// (a Windows drive). Returns "" or what is wrong with it.
std::string ParseFault(const std::string& text, Fault* fault) {
  const std::size_t first = text.find(':');
  const std::size_t last = text.rfind(':');
  const std::size_t middle =
      first == std::string::npos || last == first ? std::string::npos : text.rfind(':', last - 1);
  if (middle == std::string::npos || middle == first) {
    return "not KIND:PATTERN:NTH:RESULT: " + text;
  }
  const std::string kind = text.substr(0, first);
  const std::string pattern = text.substr(first + 1, middle - first - 1);
  const std::string nth = text.substr(middle + 1, last - middle - 1);
  const std::string result = text.substr(last + 1);

  bool transfers = false;
  for (const auto& known : kKinds) {
    if (kind == known.name) {
      fault->kind = known.kind;
      fault->kind_name = known.name;
      transfers = known.transfers;
    }
  }
  if (fault->kind_name.empty()) return "unknown kind of call: " + kind;
  if (pattern.empty()) return "empty pattern for " + kind;
  for (const std::string& one : Split(pattern, '|')) {
    if (!one.empty()) fault->patterns.push_back(one);
  }

  char* end = nullptr;
  fault->nth = std::strtol(nth.c_str(), &end, 10);
  fault->onward = end != nth.c_str() && std::strcmp(end, "+") == 0;
  if (end == nth.c_str() || fault->nth < 1 || (*end != '\0' && !fault->onward)) {
    return "not a call number (1, 2, ... or 1+, 2+, ...): " + nth;
  }

  fault->result = result;
  if (result == "short" || result == "zero") {
    if (!transfers) return kind + " takes an errno, not " + result;
    fault->outcome = result == "short" ? Outcome::kShort : Outcome::kZero;
    return {};
  }
  fault->outcome = Outcome::kError;
  fault->error = HostErrorNamed(result, fault->kind);
  if (fault->error == 0) return "not an errno this host has, short or zero: " + result;
  return {};
}

// Whether the shell pattern `pattern` matches all of `text`; "*" matches
// any characters, "/" included, "?" one, "[...]" one of a set (a leading
// "!" or "^" for one not in it).
bool Matches(const char* pattern, const char* text) {
  for (;;) {
    switch (*pattern) {
      case '\0':
        return *text == '\0';
      case '*':
        for (const char* rest = text;; ++rest) {
          if (Matches(pattern + 1, rest)) return true;
          if (*rest == '\0') return false;
        }
      case '?':
        if (*text == '\0') return false;
        break;
      case '[': {
        if (*text == '\0') return false;
        const char* at = pattern + 1;
        const bool negated = *at == '!' || *at == '^';
        if (negated) ++at;
        bool found = false;
        const char* start = at;
        while (*at != '\0' && (*at != ']' || at == start)) {
          if (at[1] == '-' && at[2] != ']' && at[2] != '\0') {
            found = found || (*text >= at[0] && *text <= at[2]);
            at += 3;
          } else {
            found = found || *text == *at;
            ++at;
          }
        }
        if (*at != ']') {  // no closing bracket: the "[" stands for itself
          if (*text != '[') return false;
          break;
        }
        if (found == negated) return false;
        pattern = at;
        break;
      }
      default:
        if (*pattern != *text) return false;
        break;
    }
    ++pattern;
    ++text;
  }
}

bool EndMatches(const std::vector<std::string>& patterns, const std::string& path) {
  for (const std::string& pattern : patterns) {
    if (Matches(("*" + pattern).c_str(), path.c_str())) return true;
  }
  return false;
}

}  // namespace

Plan& Plan::FromEnvironment() {
  // Made once and kept for the program's life.
  static Plan* const plan = [] {
    auto* read = new Plan;
    read->no_tmpfile_ = !Environment("TOVRIN_FAULT_NO_TMPFILE").empty();
    read->sync_ = Environment("TOVRIN_FAULT_SYNC");
    read->log_ = Environment("TOVRIN_FAULT_LOG");
    std::string problem;
    if (read->sync_ != "" && read->sync_ != "data" && read->sync_ != "directory") {
      problem = "TOVRIN_FAULT_SYNC: neither data nor directory: " + read->sync_;
    }
    const std::string calls = Environment("TOVRIN_FAULT_CALL");
    for (const std::string& text : calls.empty() ? std::vector<std::string>() : Split(calls, ';')) {
      if (!problem.empty()) break;
      if (text.empty()) continue;
      Fault fault;
      problem = ParseFault(text, &fault);
      if (problem.empty()) read->faults_.push_back(std::move(fault));
      if (problem.empty()) continue;
      problem = "TOVRIN_FAULT_CALL: " + problem;
    }
    if (!problem.empty()) {
      std::fprintf(stderr, "fault injection: %s\n", problem.c_str());
      std::fflush(stderr);
      std::_Exit(125);
    }
    return read;
  }();
  return *plan;
}

bool Plan::Any(Kind kind) const {
  for (const Fault& fault : faults_) {
    if (fault.kind == kind) return true;
  }
  return false;
}

const Fault* Plan::Injected(Kind kind, const std::string& path, const std::string& other_path) {
  const std::lock_guard<std::mutex> counted(counting_);
  const Fault* chosen = nullptr;
  for (Fault& fault : faults_) {
    if (fault.kind != kind) continue;
    const std::string* matched = EndMatches(fault.patterns, path) ? &path
                                 : !other_path.empty() && EndMatches(fault.patterns, other_path)
                                     ? &other_path
                                     : nullptr;
    if (matched == nullptr) continue;
    ++fault.seen;
    const bool due = fault.onward ? fault.seen >= fault.nth : fault.seen == fault.nth;
    if (due && chosen == nullptr) {
      chosen = &fault;
      Note(fault, *matched);
    }
  }
  return chosen;
}

void Plan::Note(const Fault& fault, const std::string& path) const {
  if (log_.empty()) return;
  // The C library's own file, which no fault of the table reaches.
  std::FILE* log = std::fopen(log_.c_str(), "ab");
  if (log == nullptr) return;
  std::fprintf(log, "%s %s %ld%s %s\n", fault.kind_name.c_str(), path.c_str(), fault.nth,
               fault.onward ? "+" : "", fault.result.c_str());
  std::fclose(log);
}

}  // namespace tovrin::fault_injection
