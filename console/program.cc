#include "console/program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "runtime/run_error.h"

namespace tovrin {

namespace {

// Standard error is where a failure is seen when the screen goes to
// /dev/null, as it does under a watcher or a service.
void WriteDiagnostic(std::string_view program, std::string_view diagnostic) {
  std::string line(program);
  line += ": ";
  line += diagnostic;
  line += '\n';
  WriteAll(STDERR_FILENO, line);
}

}  // namespace

int RunConsoleProgram(std::string_view program, ConsoleBackend& backend,
                      const std::function<void(Console&)>& body) {
  Console console(backend);
  try {
    body(console);
  } catch (const ProgramEnd& end) {
    console.Close();
    if (!end.diagnostic.empty()) WriteDiagnostic(program, end.diagnostic);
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
