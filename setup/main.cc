// tovrin-setup [a | --edit]: writes TOVRIN.CFG in the current directory,
// from the sysop's answers or, with the argument "a", from the board's
// PCBOARD.DAT; --edit starts the answers from the TOVRIN.CFG already there.
// --help or --version alone is answered here, before the console or any
// file is touched; every other argument is ignored, and named on standard
// error. Once the screen is given back, a line there names the file written.

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/background_choice.h"
#include "console/program.h"
#include "runtime/command_line.h"
#include "runtime/process.h"
#include "runtime/replacement_file.h"
#include "setup/setup.h"

namespace {

constexpr std::string_view kHelp = R"(Usage: tovrin-setup         ask for the settings
       tovrin-setup a       take them from the board's PCBOARD.DAT
       tovrin-setup --edit  change the TOVRIN.CFG of the current directory
       tovrin-setup --help | --version

Writes TOVRIN.CFG, the configuration of tovrin, in the current directory:
the security directory, the node's caller log, the security files to
rebuild, the multi-node flag and the colours of the banner's 25 words,
chosen on a preview. Run it on a terminal of at least 80x25 in the node's
configuration directory. Any argument but a single "a" or --edit asks;
the arguments it does not use are named on standard error.

With --edit each answer starts as the value of the TOVRIN.CFG there, and
Enter keeps it; the names are offered one by one, and Enter at the empty
prompt after them ends the list; the colour editor starts at the file's
colours. A TOVRIN.CFG that is missing or not five lines is refused, and
nothing is written.

Reads:   the keyboard (or, when standard input is not a terminal, its bytes
         as keys); with "a", PCBOARD.DAT in the directory you give and the
         security list file named on its line 32; with --edit, TOVRIN.CFG
Writes:  TOVRIN.CFG, replaced whole when the colour editor ends with Z,
         then names it on standard error

Environment:
  TOVRIN_DRIVE_A ... TOVRIN_DRIVE_Z
         the Linux directory of a DOS drive: with TOVRIN_DRIVE_C=/srv/bbs,
         C:\PCB is /srv/bbs/PCB

A failure is also told on standard error, in one line: what failed, the
DOS name, the Linux path it led to and the system's reason.

Exit status:
  0      TOVRIN.CFG written, or a failure shown on the screen (PCBOARD.DAT,
         security list, TOVRIN.CFG)
  n      the DOS error number of a "Runtime error" report (2 to 152)
  255    interrupted (Ctrl-C), or scripted keys that end before Z

See tovrin-setup(1) and tovrin(1).
)";

}  // namespace

int main(int argc, char** argv) {
  argc = tovrin::TakeConsoleOptions(argc, argv, "tovrin-setup");
  if (auto status = tovrin::AnswerInfoRequest(argc, argv, {"tovrin-setup", kHelp}, STDOUT_FILENO)) {
    return *status;
  }
  const std::string_view first_argument = argc > 1 ? argv[1] : "";
  // Like --help, --edit counts only as the one argument.
  const bool edit = argc == 2 && first_argument == "--edit";
  const bool import = !edit && first_argument == "a";
  // Every other argument is ignored: named in one line on standard error
  // now, and below the frame while the run asks.
  static constexpr tovrin::KnownOption kKnownOptions[] = {
      {"a", tovrin::KnownOption::Place::kFirst}, {"--edit"}, {"--help"}, {"--version"}};
  const int used = edit ? argc : import ? 2 : 1;
  const std::vector<std::string_view> arguments = tovrin::IgnoredArguments(argc, argv, used);
  tovrin::TellIgnoredArguments("tovrin-setup", arguments, kKnownOptions);
  const std::string ignored = tovrin::IgnoredArgumentsText(arguments, kKnownOptions);
  std::string written;
  // A TOVRIN.CFG half written when the process is killed is left as it was:
  // its temporary file goes with the process.
  const int status =
      tovrin::RunConsoleProgram({.name = "tovrin-setup",
                                 .small_terminal = tovrin::SmallTerminal::kWait,
                                 .cleanups = {tovrin::RemoveUnfinishedReplacements}},
                                [&](tovrin::Console& console) {
                                  tovrin::Setup setup(console, first_argument, edit, ignored);
                                  setup.Run();
                                  written = setup.written_path();
                                });
  // Once the screen is given back, where the settings went.
  if (!written.empty()) tovrin::WriteAll(STDERR_FILENO, "tovrin-setup: wrote " + written + "\n");
  return status;
}
