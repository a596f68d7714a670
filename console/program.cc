#include "console/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "runtime/run_error.h"

namespace tovrin {

namespace {

// The report goes to standard output itself, after the console has handed
// the terminal back, so it lands below the final screen and survives
// redirection.
void WriteToStandardOutput(const std::string& text) {
  std::fflush(stdout);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to; the exit status still tells
    done += std::size_t(n);
  }
}

}  // namespace

int RunConsoleProgram(ConsoleBackend& backend, const std::function<void(Console&)>& body) {
  Console console(backend);
  try {
    body(console);
  } catch (const ProgramEnd& end) {
    console.Close();
    return end.status;
  } catch (const RunError& error) {
    console.Close();
    WriteToStandardOutput(FormatRunErrorReport(error));
    return error.code;
  } catch (...) {
    console.Close();
    throw;
  }
  console.Close();
  return 0;
}

}  // namespace tovrin
