#include "console/standard_backend.h"

#include <gtest/gtest.h>

#include <optional>

namespace tovrin {
namespace {

// The host's facts, as a fake host tells them.
constexpr StandardStreams kTerminal = {true, true, true, true};        // a terminal, both ways
constexpr StandardStreams kTwoTerminals = {true, true, false, true};   // keys from another one
constexpr StandardStreams kScriptedKeys = {false, true, false, true};  // keys from a pipe
constexpr StandardStreams kScreenToFile = {true, false, false, true};  // output redirected
constexpr StandardStreams kNoTerminal = {false, false, false, true};   // a watcher's run
constexpr StandardStreams kConsole = {true, true, true, false};        // the Windows console
constexpr StandardStreams kConsoleScripted = {false, true, false, false};

TEST(StandardBackendTest, TheHostsFactsChooseTheBackEndAndHowBlackShows) {
  using enum BackgroundChoice;
  constexpr auto kWait = SmallTerminal::kWait;
  constexpr auto kFits = SmallTerminal::kDrawWhatFits;
  constexpr auto kOwn = BlackShownAs::kTerminalsOwn;
  constexpr auto kPainted = BlackShownAs::kPainted;
  struct Case {
    const char* what;
    StandardStreams streams;
    const char* term;
    const char* colorfgbg;
    BackgroundChoice background;
    SmallTerminal small_terminal;
    StandardBackendChoice expected;  // screen, keys, small terminal, family, black, ask
  };
  const Case kCases[] = {
      {"terminal, auto: asked",
       kTerminal,
       "xterm-256color",
       nullptr,
       kAuto,
       kWait,
       {true, true, kWait, KeyFamily::kXterm, kOwn, true}},
      {"COLORFGBG light: painted at once, asked still",
       kTerminal,
       "xterm",
       "0;15",
       kAuto,
       kWait,
       {true, true, kWait, KeyFamily::kXterm, kPainted, true}},
      {"COLORFGBG dark",
       kTerminal,
       "xterm",
       "15;0",
       kAuto,
       kFits,
       {true, true, kFits, KeyFamily::kXterm, kOwn, true}},
      {"light chosen: painted, not asked",
       kTerminal,
       "xterm",
       "15;0",
       kLight,
       kWait,
       {true, true, kWait, KeyFamily::kXterm, kPainted, false}},
      {"dark chosen: the terminal's own, not asked",
       kTerminal,
       "xterm",
       "0;15",
       kDark,
       kWait,
       {true, true, kWait, KeyFamily::kXterm, kOwn, false}},
      {"the Linux console is not asked",
       kTerminal,
       "linux",
       nullptr,
       kAuto,
       kWait,
       {true, true, kWait, KeyFamily::kLinux, kOwn, false}},
      {"nor a dumb terminal",
       kTerminal,
       "dumb",
       nullptr,
       kAuto,
       kWait,
       {true, true, kWait, KeyFamily::kXterm, kOwn, false}},
      {"nor one without TERM",
       kTerminal,
       "",
       nullptr,
       kAuto,
       kWait,
       {true, true, kWait, KeyFamily::kXterm, kOwn, false}},
      {"rxvt's keys",
       kTerminal,
       "rxvt-unicode-256color",
       nullptr,
       kAuto,
       kWait,
       {true, true, kWait, KeyFamily::kRxvt, kOwn, true}},
      {"keys from another terminal: not asked",
       kTwoTerminals,
       "xterm",
       "0;15",
       kAuto,
       kWait,
       {true, true, kWait, KeyFamily::kXterm, kPainted, false}},
      {"scripted keys: draws what fits, not asked",
       kScriptedKeys,
       "xterm",
       "0;15",
       kAuto,
       kWait,
       {true, false, kFits, KeyFamily::kXterm, kPainted, false}},
      {"output to a file: plain text, the terminal's keys",
       kScreenToFile,
       "xterm",
       "0;15",
       kAuto,
       kWait,
       {false, true, kWait, KeyFamily::kXterm, std::nullopt, false}},
      {"no terminal at all",
       kNoTerminal,
       "xterm",
       "0;15",
       kLight,
       kFits,
       {false, false, kFits, KeyFamily::kXterm, std::nullopt, false}},
      {"the Windows console: its own colours, never asked",
       kConsole,
       "xterm",
       "0;15",
       kAuto,
       kWait,
       {true, true, kWait, KeyFamily::kXterm, std::nullopt, false}},
      {"the Windows console, light chosen",
       kConsole,
       "",
       nullptr,
       kLight,
       kWait,
       {true, true, kWait, KeyFamily::kXterm, std::nullopt, false}},
      {"the Windows console, scripted keys",
       kConsoleScripted,
       "",
       nullptr,
       kAuto,
       kWait,
       {true, false, kFits, KeyFamily::kXterm, std::nullopt, false}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const StandardBackendChoice choice =
        ChooseStandardBackend({c.streams, c.term, c.colorfgbg, c.background, c.small_terminal});
    EXPECT_EQ(choice.terminal_screen, c.expected.terminal_screen);
    EXPECT_EQ(choice.terminal_keys, c.expected.terminal_keys);
    EXPECT_EQ(choice.small_terminal, c.expected.small_terminal);
    EXPECT_EQ(choice.key_family, c.expected.key_family);
    EXPECT_EQ(choice.black, c.expected.black);
    EXPECT_EQ(choice.ask_background, c.expected.ask_background);
  }
}

}  // namespace
}  // namespace tovrin
