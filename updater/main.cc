// tovrin: run after every call; ignores its arguments, except that --help
// or --version alone is answered here, before the console or any file is
// touched, and --check alone reports what a run would do, on standard
// output, without the console and without changing any file.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/background_choice.h"
#include "console/program.h"
#include "runtime/command_line.h"
#include "runtime/process.h"
#include "runtime/replacement_file.h"
#include "updater/check.h"
#include "updater/updater.h"

namespace {

constexpr std::string_view kHelp = R"(Usage: tovrin
       tovrin --check
       tovrin --help | --version

Rebuilds the security display files of a PCBoard 14.5 board: each file of
the list in TOVRIN.CFG becomes its template followed by a three-line banner
about the newest caller of the node's caller log. Run it in the node's
configuration directory after every call. Other arguments are ignored.

  --check  tell, line by line, what a run here would use and do now: the
           five values of TOVRIN.CFG, the Linux path of each DOS name, the
           caller log and its newest entry, each template and how each
           security file would be put in place; then what is wrong and what
           to do. Changes nothing. The last line is "result: ready" (status
           0), or "result: quiet", "waiting" or "failing" (status 1).

Reads:   TOVRIN.CFG in the current directory, the caller log named on its
         line 2, the templates NAME.TMP in the security directory (line 1)
Writes:  the security files NAME of the list (line 3), each replaced whole;
         the status screen on standard output

Environment:
  TOVRIN_DRIVE_A ... TOVRIN_DRIVE_Z
         the Linux directory of a DOS drive: with TOVRIN_DRIVE_C=/srv/bbs,
         C:\PCB\CALLER is /srv/bbs/PCB/CALLER

A failure is also told on standard error, in one line: what failed, the
DOS name, the Linux path it led to and the system's reason.

Exit status:
  0      files rebuilt, an entry that is not announced, or a failure shown
         on the screen (configuration, caller log, template); --check: a
         run would rebuild every listed file
  1      --check: a run would not rebuild every listed file
  n      the DOS error number of a "Runtime error" report (2 to 152)
  255    interrupted (Ctrl-C)

See tovrin(1) and tovrin-setup(1).
)";

int Check() {
  const tovrin::CheckReport report = tovrin::CheckBoard();
  if (!tovrin::WriteAll(STDOUT_FILENO, report.text)) {
    const std::string reason = std::strerror(errno);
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
