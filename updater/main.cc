// tovrin: run after every call; ignores its arguments, except that --help
// or --version alone is answered here, before the console or any file is
// touched, and --check alone reports what a run would do, on standard
// output, without the console and without changing any file.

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
#include "updater/check.h"
#include "updater/updater.h"

namespace {

// The --help text, in the words of the host (runtime/host_texts_*.cc).
const std::string_view kHelp = tovrin::UpdaterHelp();

int Check() {
  const tovrin::CheckReport report = tovrin::CheckBoard();
  std::string reason;
  if (!tovrin::WriteAll(STDOUT_FILENO, report.text, &reason)) {
    tovrin::WriteAll(STDERR_FILENO, "tovrin: cannot write to standard output: " + reason + "\n");
    return 1;
  }
  return tovrin::CheckExitStatus(report.result);
}

}  // namespace

int main(int argc, char** argv) {
  argc = tovrin::TakeConsoleOptions(argc, argv, "tovrin");
  if (auto status = tovrin::AnswerInfoRequest(argc, argv, {"tovrin", kHelp}, STDOUT_FILENO)) {
    return *status;
  }
  // Like --help, only as the one argument.
  if (argc == 2 && std::string_view(argv[1]) == tovrin::kCheckOption) return Check();
  // A run takes no arguments; those a logoff batch file passes are ignored,
  // and one line on standard error names them, before the run. Where the
  // screen is drawn on the terminal that shows standard error too, the run
  // would clear the line at once: there it comes after the run, below the
  // final screen.
  static constexpr tovrin::KnownOption kKnownOptions[] = {
      {tovrin::kCheckOption}, {"--help"}, {"--version"}};
  const std::vector<std::string_view> ignored = tovrin::IgnoredArguments(argc, argv, 1);
  const bool on_the_screen = ::isatty(STDOUT_FILENO) && ::isatty(STDERR_FILENO);
  if (!on_the_screen) tovrin::TellIgnoredArguments("tovrin", ignored, kKnownOptions);
  // A security file half rebuilt when the process is killed is left as it
  // was: its temporary file goes with the process.
  const int status = tovrin::RunConsoleProgram(
      {.name = "tovrin", .cleanups = {tovrin::RemoveUnfinishedReplacements}},
      [](tovrin::Console& console) { tovrin::Updater(console).Run(); });
  if (on_the_screen) tovrin::TellIgnoredArguments("tovrin", ignored, kKnownOptions);
  return status;
}
