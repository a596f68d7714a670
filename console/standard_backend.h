#pragma once

// The choice of the back end for this process (OpenStandardBackend in
// backend.h), written once for every host over the facts the host tells
// (console_host.h) and the environment.

#include <optional>
#include <string_view>

#include "console/backend.h"
#include "console/background_choice.h"
#include "console/console_host.h"
#include "console/key_decoder.h"
#include "console/renderer.h"

namespace tovrin {

// What the choice goes by.
struct StandardBackendFacts {
  StandardStreams streams;
  std::string_view term;                                        // TERM, empty when unset
  const char* colorfgbg = nullptr;                              // COLORFGBG, null when unset
  BackgroundChoice background = BackgroundChoice::kAuto;        // the sysop's
  SmallTerminal small_terminal = SmallTerminal::kDrawWhatFits;  // the program's
};

// What the process gets.
struct StandardBackendChoice {
  bool terminal_screen = false;  // the terminal's screen, else the final screen as text
  bool terminal_keys = false;    // the terminal's keys, else the input's bytes
  SmallTerminal small_terminal = SmallTerminal::kDrawWhatFits;
  KeyFamily key_family = KeyFamily::kXterm;
  // How black shows from the start, on a terminal with a background of its own.
  std::optional<BlackShownAs> black;
  // The terminal is asked for its background (see TerminalKeyInput::AskBackground).
  bool ask_background = false;

  friend bool operator==(const StandardBackendChoice&, const StandardBackendChoice&) = default;
};

// The screen is the terminal's when standard output is a terminal, the keys
// when standard input is; with keys that are not a terminal's nobody is
// there to resize it, so a small terminal draws what fits. On a terminal
// with a background of its own, black shows as the sysop's choice and
// COLORFGBG make it, and with the choice auto the terminal is asked, where
// the keys come from the screen's terminal and TERM allows it
// (MayAskBackground).
StandardBackendChoice ChooseStandardBackend(const StandardBackendFacts& facts);

}  // namespace tovrin
