#pragma once

// The one place where a program's early ends are caught: runs `body` on the
// standard console, closes the console on every way out, writes the
// run-time error report where one is due and returns the exit status.
// Each failure, reported on the screen or a run-time error, also gets one
// line on standard error: "PROGRAM: " and the failure's diagnostic; where
// standard error is the screen's own terminal, the line starts a row of its
// own below the report the program left on the screen.

#include <functional>
#include <initializer_list>
#include <string_view>

#include "console/backend.h"
#include "console/console.h"
#include "runtime/process.h"

namespace tovrin {

// What a program asks of the console it runs on.
struct ConsoleProgram {
  std::string_view name;  // as its lines on standard error and the terminal name it
  SmallTerminal small_terminal = SmallTerminal::kDrawWhatFits;
  // The program's own cleanups for the process's end (the temporary files
  // of a program that replaces files, say).
  std::initializer_list<EndCleanup> cleanups = {};
};

// The whole life of a console program: takes over the process's ends (see
// ProcessEnds) with the program's cleanups among what they run, opens the
// standard back end and runs `body` on it as below.
int RunConsoleProgram(const ConsoleProgram& program, const std::function<void(Console&)>& body);

// Runs `body` on a console over `backend`.
int RunConsoleProgram(std::string_view program, ConsoleBackend& backend,
                      const std::function<void(Console&)>& body);

}  // namespace tovrin
