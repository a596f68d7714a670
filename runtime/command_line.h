#pragma once

// The two questions a Linux program answers before it does anything else:
// --help and --version. Each counts only as the one argument, exactly as
// written, so every other command line keeps the meaning the program gives it.
// The arguments a program does not use are ignored, as a batch file that
// passes some expects; one line on standard error names them, and the option
// that one of them was likely meant to be.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// An argument a program takes, and where on its command line it counts.
struct KnownOption {
  enum class Place {
    kAlone,  // only as the one argument: --help, --check, --edit
    kFirst,  // as the first argument, whatever follows: tovrin-setup's a
  };
  std::string_view spelling;
  Place place = Place::kAlone;
};

// The console's own option, "--background=dark" and the like, which both
// programs take anywhere on the command line and which is never ignored.
inline constexpr std::string_view kBackgroundOptionPrefix = "--background=";

// The arguments from argv[first] on that a program leaves unused, less the
// console's own options.
std::vector<std::string_view> IgnoredArguments(int argc, const char* const* argv, int first);

// The known option that `argument`, which is none of them, was most likely
// meant to be; empty when none is close. Letter case and the number of
// leading dashes do not count ("-help", "HELP" and "edit" are --help, --help
// and --edit), a single letter after one dash is the option it starts
// ("-V" is --version), a start of two letters or more is the one option it
// begins, and otherwise the nearest by at most one typing slip (two for a
// name of five letters or more): a letter missing, added, changed, or two
// letters swapped.
std::string_view NearestOption(std::string_view argument, std::span<const KnownOption> known);

// What a run says of the arguments it ignores, or nothing when it ignores
// none: "ignoring the argument --chek; did you mean --check?". It ends with
// a hint for the first argument that has one: a known option out of its
// place counts only there, a typing slip gets its option. Characters that a
// terminal would act on show as "?", and an argument that is empty or holds
// a blank is in double quotes.
std::string IgnoredArgumentsText(std::span<const std::string_view> ignored,
                                 std::span<const KnownOption> known);

// The same as a line for standard error: "tovrin: ignoring ...\n".
std::string IgnoredArgumentsLine(std::string_view program,
                                 std::span<const std::string_view> ignored,
                                 std::span<const KnownOption> known);

// The program's run goes on as before; this only says so, in the line
// above, on standard error.
void TellIgnoredArguments(std::string_view program, std::span<const std::string_view> ignored,
                          std::span<const KnownOption> known);

}  // namespace tovrin
