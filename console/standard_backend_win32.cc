// The back end on Windows: the console, or plain standard streams. A
// standard handle is a console when the console tells its mode: the C
// library's isatty() is true for the NUL device too.

#include <unistd.h>
#include <windows.h>

#include <memory>

#include "console/backend.h"
#include "console/console_backend_win32.h"
#include "console/plain_backend.h"

namespace tovrin {

std::unique_ptr<ConsoleBackend> OpenStandardBackend(SmallTerminal small_terminal,
                                                    std::string_view program) {
  HANDLE input_handle = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
  const bool keys_from_console = IsConsoleHandle(input_handle);
  std::unique_ptr<Win32ScreenOutput> console_output;
  std::unique_ptr<ScreenOutput> output;
  if (IsConsoleHandle(output_handle)) {
    // Keys from a script: nobody is there to resize the console.
    if (!keys_from_console) small_terminal = SmallTerminal::kDrawWhatFits;
    console_output = std::make_unique<Win32ScreenOutput>(output_handle, small_terminal, program);
  } else {
    output = std::make_unique<PlainScreenOutput>(STDOUT_FILENO);
  }
  std::unique_ptr<KeyInput> input;
  if (keys_from_console) {
    auto console_input = std::make_unique<Win32KeyInput>(input_handle);
    console_input->ShareConsoleWith(console_output.get());
    input = std::move(console_input);
  } else {
    input = std::make_unique<PipedKeyInput>(STDIN_FILENO);
  }
  if (console_output) output = std::move(console_output);
  return std::make_unique<SplitBackend>(std::move(output), std::move(input));
}

}  // namespace tovrin
