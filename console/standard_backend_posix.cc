// The back end on Linux and other POSIX systems: a terminal, or plain
// standard streams.

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "console/backend.h"
#include "console/background_choice.h"
#include "console/plain_backend.h"
#include "console/terminal_backend_posix.h"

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
  const char* term = std::getenv("TERM");
  const std::string_view term_name = term != nullptr ? term : "";
  std::unique_ptr<KeyInput> input;
  TerminalKeyInput* terminal_keys = nullptr;
  if (keys_from_terminal) {
    auto terminal_input = std::make_unique<TerminalKeyInput>(STDIN_FILENO, KeyFamilyOf(term_name));
    terminal_input->ShareTerminalWith(terminal_output.get());
    terminal_keys = terminal_input.get();
    input = std::move(terminal_input);
  } else {
    input = std::make_unique<PipedKeyInput>(STDIN_FILENO);
  }
  if (terminal_output) {
    const BackgroundChoice choice = RequestedBackground();
    const char* colorfgbg = std::getenv("COLORFGBG");
    terminal_output->ShowBlack(ChooseBlack(choice, std::nullopt, colorfgbg));
    // The terminal's answer comes with the keys: it can be asked only where
    // its keys are read.
    if (choice == BackgroundChoice::kAuto && terminal_keys != nullptr &&
        SameTerminal(STDIN_FILENO, STDOUT_FILENO) && MayAskBackground(term_name)) {
      terminal_keys->AskBackground(STDOUT_FILENO, colorfgbg);
    }
    output = std::move(terminal_output);
  }
  return std::make_unique<SplitBackend>(std::move(output), std::move(input));
}

}  // namespace tovrin
