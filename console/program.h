#pragma once

// The one place where a program's early ends are caught: runs `body` on the
// standard console, closes the console on every way out, writes the
// run-time error report where one is due and returns the exit status.

#include <functional>

#include "console/backend.h"
#include "console/console.h"

namespace tovrin {

int RunConsoleProgram(ConsoleBackend& backend, const std::function<void(Console&)>& body);

}  // namespace tovrin
