// The back end on Linux and other POSIX systems: a terminal, or plain
// standard streams.

#include <unistd.h>

#include <memory>

#include "console/backend.h"
#include "console/plain_backend.h"
#include "console/terminal_backend.h"

namespace tovrin {

std::unique_ptr<ConsoleBackend> OpenStandardBackend(SmallTerminal small_terminal,
                                                    std::string_view program) {
  const bool keys_from_terminal = isatty(STDIN_FILENO);
  std::unique_ptr<TerminalScreenOutput> terminal_output;
  std::unique_ptr<ScreenOutput> output;
  if (isatty(STDOUT_FILENO)) {
    // Keys from a script: nobody is there to resize the terminal.
    if (!keys_from_terminal) small_terminal = SmallTerminal::kDrawWhatFits;
    terminal_output =
        std::make_unique<TerminalScreenOutput>(STDOUT_FILENO, small_terminal, program);
  } else {
    output = std::make_unique<PlainScreenOutput>(STDOUT_FILENO);
  }
  std::unique_ptr<KeyInput> input;
  if (keys_from_terminal) {
    auto terminal_input = std::make_unique<TerminalKeyInput>(STDIN_FILENO);
    terminal_input->ShareTerminalWith(terminal_output.get());
    input = std::move(terminal_input);
  } else {
    input = std::make_unique<PipedKeyInput>(STDIN_FILENO);
  }
  if (terminal_output) output = std::move(terminal_output);
  return std::make_unique<SplitBackend>(std::move(output), std::move(input));
}

}  // namespace tovrin
