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
#include "runtime/host_texts.h"
#include "runtime/process.h"
#include "runtime/replacement_file.h"
#include "setup/setup.h"

namespace {

// The --help text, in the words of the host (runtime/host_texts_*.cc).
const std::string_view kHelp = tovrin::SetupHelp();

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
