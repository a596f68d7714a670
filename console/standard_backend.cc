#include "console/standard_backend.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "console/plain_backend.h"
#include "console/terminal_key_input.h"

namespace tovrin {

StandardBackendChoice ChooseStandardBackend(const StandardBackendFacts& facts) {
  const StandardStreams& streams = facts.streams;
  StandardBackendChoice choice;
  choice.terminal_screen = streams.screen_on_terminal;
  choice.terminal_keys = streams.keys_from_terminal;
  choice.small_terminal = facts.small_terminal;
  // Keys from a script: nobody is there to resize the terminal.
  if (streams.screen_on_terminal && !streams.keys_from_terminal) {
    choice.small_terminal = SmallTerminal::kDrawWhatFits;
  }
  choice.key_family = KeyFamilyOf(facts.term);
  if (streams.screen_on_terminal && streams.terminal_has_own_background) {
    choice.black = ChooseBlack(facts.background, std::nullopt, facts.colorfgbg);
    // The terminal's answer comes with the keys: it can be asked only where
    // its keys are read.
    choice.ask_background = facts.background == BackgroundChoice::kAuto &&
                            streams.keys_from_terminal && streams.same_terminal &&
                            MayAskBackground(facts.term);
  }
  return choice;
}

std::unique_ptr<ConsoleBackend> OpenStandardBackend(SmallTerminal small_terminal,
                                                    std::string_view program) {
  const char* term = std::getenv("TERM");
  StandardBackendFacts facts;
  facts.streams = LookAtStandardStreams();
  facts.term = term != nullptr ? term : "";
  facts.colorfgbg = std::getenv("COLORFGBG");
  facts.background = RequestedBackground();
  facts.small_terminal = small_terminal;
  const StandardBackendChoice choice = ChooseStandardBackend(facts);

  std::unique_ptr<TerminalScreen> terminal_screen;
  std::unique_ptr<ScreenOutput> output;
  if (choice.terminal_screen) {
    terminal_screen = OpenTerminalScreen(choice.small_terminal, program);
  } else {
    output = std::make_unique<PlainScreenOutput>(STDOUT_FILENO);
  }
  std::unique_ptr<KeyInput> input;
  TerminalKeyInput* terminal_keys = nullptr;
  if (choice.terminal_keys) {
    auto keys = std::make_unique<TerminalKeyInput>(OpenTerminalKeys(), choice.key_family);
    keys->ShareTerminalWith(terminal_screen.get());
    terminal_keys = keys.get();
    input = std::move(keys);
  } else {
    input = std::make_unique<PipedKeyInput>(STDIN_FILENO);
  }
  if (terminal_screen != nullptr && choice.black) terminal_screen->ShowBlack(*choice.black);
  if (terminal_keys != nullptr && choice.ask_background) {
    terminal_keys->AskBackground(STDOUT_FILENO, facts.colorfgbg);
  }
  if (terminal_screen != nullptr) output = std::move(terminal_screen);
  return std::make_unique<SplitBackend>(std::move(output), std::move(input));
}

}  // namespace tovrin
