// tovrin-setup [a | --edit]: writes TOVRIN.CFG in the current directory,
// from the sysop's answers or, with the argument "a", from the board's
// PCBOARD.DAT; --edit starts the answers from the TOVRIN.CFG already there.
// --help or --version alone is answered here, before the console or any
// file is touched.

#include <unistd.h>

#include <string_view>

#include "console/program.h"
#include "runtime/command_line.h"
#include "runtime/host_texts.h"
#include "runtime/replacement_file.h"
#include "setup/setup.h"

namespace {

// The --help text, in the words of the host (runtime/host_texts_*.cc).
const std::string_view kHelp = tovrin::SetupHelp();

}  // namespace

int main(int argc, char** argv) {
  if (auto status = tovrin::AnswerInfoRequest(argc, argv, {"tovrin-setup", kHelp}, STDOUT_FILENO)) {
    return *status;
  }
  const std::string_view first_argument = argc > 1 ? argv[1] : "";
  // Like --help, --edit counts only as the one argument.
  const bool edit = argc == 2 && first_argument == "--edit";
  // A TOVRIN.CFG half written when the process is killed is left as it was:
  // its temporary file goes with the process.
  return tovrin::RunConsoleProgram({.name = "tovrin-setup",
                                    .small_terminal = tovrin::SmallTerminal::kWait,
                                    .cleanups = {tovrin::RemoveUnfinishedReplacements}},
                                   [first_argument, edit](tovrin::Console& console) {
                                     tovrin::Setup(console, first_argument, edit).Run();
                                   });
}
