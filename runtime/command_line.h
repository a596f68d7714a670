#pragma once

// The two questions a Linux program answers before it does anything else:
// --help and --version. Each counts only as the one argument, exactly as
// written, so every other command line keeps the meaning the program gives it.

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

enum class InfoRequest { kNone, kHelp, kVersion };

InfoRequest ReadInfoRequest(int argc, const char* const* argv);

// What a program says to --help and --version.
struct ProgramInfo {
  std::string_view name;  // "tovrin"
  std::string_view help;  // the whole --help text, ending in a line end
};

// "tovrin 1.0.0\n".
std::string VersionLine(std::string_view program);

// Answers --help or --version on the file descriptor `out` and returns the
// exit status: 0, or 1 when the answer cannot be written (the reason then
// goes to standard error). Returns nothing when the command line is neither,
// having touched nothing.
std::optional<int> AnswerInfoRequest(int argc, const char* const* argv, const ProgramInfo& info,
                                     int out);

}  // namespace tovrin
