#include "console/program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "runtime/run_error.h"

namespace tovrin {

int RunConsoleProgram(ConsoleBackend& backend, const std::function<void(Console&)>& body) {
  Console console(backend);
  try {
    body(console);
  } catch (const ProgramEnd& end) {
    console.Close();
    return end.status;
  } catch (const RunError& error) {
    console.Close();
    // After the console has handed the terminal back, so that the report
    // lands below the final screen, and on standard output itself, so that
    // it survives redirection.
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, FormatRunErrorReport(error));
    return error.code;
  } catch (...) {
    console.Close();
    throw;
  }
  console.Close();
  return 0;
}

int RunConsoleProgram(std::initializer_list<EndCleanup> cleanups,
                      const std::function<void(Console&)>& body) {
  // The ends come first, so that the terminal is caught in no state
  // between raw mode and its restore.
  ProcessEnds ends;
  for (EndCleanup cleanup : cleanups) RunAtProcessEnd(cleanup);
  std::unique_ptr<ConsoleBackend> backend = OpenStandardBackend();
  return RunConsoleProgram(*backend, body);
}

}  // namespace tovrin
