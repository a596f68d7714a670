#include "console/program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "runtime/run_error.h"

namespace tovrin {

namespace {

// Standard error is where a failure is seen when the screen goes to
// /dev/null, as it does under a watcher or a service. `new_row` puts a line
// end first.
void WriteDiagnostic(std::string_view program, std::string_view diagnostic, bool new_row = false) {
  std::string line = new_row ? "\r\n" : "";
  line += program;
  line += ": ";
  line += diagnostic;
  line += '\n';
  WriteAll(STDERR_FILENO, line);
}

// True when the cursor stands at the start of a row with nothing on it.
bool AtFreshRow(const Screen& screen) {
  const int column = screen.window_left() + screen.cursor_x() - 1;
  const int row = screen.window_top() + screen.cursor_y() - 1;
  return column == 1 && screen.RowUtf8(row).empty();
}

}  // namespace

int RunConsoleProgram(std::string_view program, ConsoleBackend& backend,
                      const std::function<void(Console&)>& body) {
  Console console(backend);
  try {
    body(console);
  } catch (const ProgramEnd& end) {
    console.Close();
    if (!end.diagnostic.empty()) {
      // Where standard error is the screen's own terminal, the line does
      // not run on from the report the program left there: it starts a row
      // of its own, unless closing the console has gone to one already.
      // (After a run-time error the report on standard output has ended its
      // row already.)
      const bool new_row = backend.ShownOnTerminalOf(STDERR_FILENO) &&
                           !backend.ClosesOnFreshRow() && !AtFreshRow(console.screen());
      WriteDiagnostic(program, end.diagnostic, new_row);
    }
    return end.status;
  } catch (const RunError& error) {
    console.Close();
    // After the console has handed the terminal back, so that the report
    // lands below the final screen, and on standard output itself, so that
    // it survives redirection.
    std::fflush(stdout);
    const std::string report = FormatRunErrorReport(error);
    WriteAll(STDOUT_FILENO, report);
    // Every run-time error gets its line; one raised without a diagnostic
    // says at least what the report says.
    WriteDiagnostic(program, error.diagnostic.empty()
                                 ? std::string_view(report).substr(0, report.size() - 1)
                                 : std::string_view(error.diagnostic));
    return error.code;
  } catch (...) {
    console.Close();
    throw;
  }
  console.Close();
  return 0;
}

int RunConsoleProgram(const ConsoleProgram& program, const std::function<void(Console&)>& body) {
  // The ends come first, so that the terminal is caught in no state
  // between raw mode and its restore.
  ProcessEnds ends;
  for (EndCleanup cleanup : program.cleanups) RunAtProcessEnd(cleanup);
  std::unique_ptr<ConsoleBackend> backend =
      OpenStandardBackend(program.small_terminal, program.name);
  return RunConsoleProgram(program.name, *backend, body);
}

}  // namespace tovrin
