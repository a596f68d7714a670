#include "runtime/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "runtime/host_texts.h"
#include "runtime/process.h"
#include "runtime/version.h"

namespace tovrin {

InfoRequest ReadInfoRequest(int argc, const char* const* argv) {
  if (argc != 2) return InfoRequest::kNone;
  const std::string_view argument = argv[1];
  if (argument == "--help") return InfoRequest::kHelp;
  if (argument == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

std::string VersionLine(std::string_view program) {
  std::string line(program);
  line += ' ';
  line += kProjectVersion;
  line += '\n';
  return line;
}

std::optional<int> AnswerInfoRequest(int argc, const char* const* argv, const ProgramInfo& info,
                                     int out) {
  const InfoRequest request = ReadInfoRequest(argc, argv);
  if (request == InfoRequest::kNone) return std::nullopt;
  const std::string answer =
      request == InfoRequest::kHelp ? std::string(info.help) : VersionLine(info.name);
  std::string reason;
  if (WriteAll(out, answer, &reason)) return 0;
  // A help text lost on a full disk must not pass for one that was shown.
  // Written as the bytes they are, as every line the programs write.
  WriteAll(STDERR_FILENO,
           std::string(info.name) + ": cannot write to standard output: " + reason + "\n");
  return 1;
}

namespace {

// An option's name without its leading dashes, in lower case.
std::string NameOf(std::string_view spelling) {
  spelling.remove_prefix(std::min(spelling.find_first_not_of('-'), spelling.size()));
  std::string name(spelling);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return name;
}

// The typing slips between two texts: letters missing, added or changed,
// and two neighbours swapped, each one slip.
std::size_t SlipsBetween(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The slips a name of this length may hold and still be recognised: none
// in the shortest names, where one slip makes another word.
std::size_t SlipsAllowed(std::size_t length) { return length >= 5 ? 2 : length >= 3 ? 1 : 0; }

// An argument as it can be shown on a terminal: control characters would
// act there, so each shows as "?".
std::string Shown(std::string_view argument) {
  std::string shown;
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (shown.empty() || shown.find(' ') != std::string::npos) shown = '"' + shown + '"';
  return shown;
}

// What a known option is taken as, for one that stands out of its place.
std::string PlaceHint(const KnownOption& option) {
  return std::string(option.spelling) + (option.place == KnownOption::Place::kAlone
                                             ? " counts only as the one argument"
                                             : " counts only as the first argument");
}

}  // namespace

std::vector<std::string_view> IgnoredArguments(int argc, const char* const* argv, int first) {
  std::vector<std::string_view> ignored;
  for (int i = std::max(first, 1); i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with(kBackgroundOptionPrefix)) ignored.push_back(argument);
  }
  return ignored;
}

std::string_view NearestOption(std::string_view argument, std::span<const KnownOption> known) {
  const std::string name = NameOf(argument);
  if (name.empty()) return {};
  for (const KnownOption& option : known) {
    if (NameOf(option.spelling) == name) return option.spelling;
  }
  // "-V": the short form of the one option that starts with its letter.
  const std::string_view* found = nullptr;
  int starts = 0;
  if (argument.size() == 2 && argument[0] == '-' && argument[1] != '-') {
    for (const KnownOption& option : known) {
      const std::string option_name = NameOf(option.spelling);
      if (option_name.size() > 1 && option_name[0] == name[0]) {
        found = &option.spelling;
        ++starts;
      }
    }
    if (starts == 1) return *found;
    if (name == "?") {
      for (const KnownOption& option : known) {
        if (NameOf(option.spelling) == "help") return option.spelling;
      }
    }
    return {};
  }
  // "--vers": the start of one option's name.
  if (name.size() >= 2) {
    for (const KnownOption& option : known) {
      if (NameOf(option.spelling).starts_with(name)) {
        found = &option.spelling;
        ++starts;
      }
    }
    if (starts == 1) return *found;
  }
  // "--chek": the nearest name within the slips its length allows.
  std::string_view nearest;
  std::size_t fewest = 0;
  for (const KnownOption& option : known) {
    const std::string option_name = NameOf(option.spelling);
    const std::size_t slips = SlipsBetween(name, option_name);
    if (slips <= SlipsAllowed(option_name.size()) && (nearest.empty() || slips < fewest)) {
      nearest = option.spelling;
      fewest = slips;
    }
  }
  return nearest;
}

std::string IgnoredArgumentsText(std::span<const std::string_view> ignored,
                                 std::span<const KnownOption> known) {
  if (ignored.empty()) return "";
  std::string text = ignored.size() == 1 ? "ignoring the argument" : "ignoring the arguments";
  std::string hint;
  for (const std::string_view argument : ignored) {
    text += ' ';
    text += Shown(argument);
    if (!hint.empty()) continue;
    const auto same = std::find_if(known.begin(), known.end(), [&](const KnownOption& option) {
      return option.spelling == argument;
    });
    if (same != known.end()) {
      hint = PlaceHint(*same);
    } else if (const std::string_view meant = NearestOption(argument, known); !meant.empty()) {
      hint = "did you mean " + std::string(meant) + "?";
    }
  }
  if (!hint.empty()) text += "; " + hint;
  return text;
}

std::string IgnoredArgumentsLine(std::string_view program,
                                 std::span<const std::string_view> ignored,
                                 std::span<const KnownOption> known) {
  const std::string text = IgnoredArgumentsText(ignored, known);
  return text.empty() ? text : std::string(program) + ": " + text + "\n";
}

void TellIgnoredArguments(std::string_view program, std::span<const std::string_view> ignored,
                          std::span<const KnownOption> known) {
  // A line that cannot be written changes nothing: the run goes on.
  if (const std::string line = IgnoredArgumentsLine(program, ignored, known); !line.empty()) {
    WriteAll(STDERR_FILENO, line);
  }
}

}  // namespace tovrin
