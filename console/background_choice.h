#pragma once

// Whether the screen's black background is painted on the terminal. On the
// PC the programs write on black; a terminal keeps its own background where
// the screen is black, which on a light terminal makes white, yellow and
// light grey text unreadable. So the console learns the terminal's
// background, as editors do: it asks the terminal (OSC 11, with a query of
// the device attributes behind it, which every terminal answers, so that a
// terminal that keeps quiet about its colour is known at once), and failing
// an answer it reads COLORFGBG, which rxvt and others set. Where the
// background is light, black is painted; where it is dark or unknown, the
// terminal keeps its own. The sysop can force either way with
// TOVRIN_BACKGROUND or the option --background, the option first.

#include <optional>
#include <string>
#include <string_view>

#include "console/renderer.h"

namespace tovrin {

enum class BackgroundChoice {
  kAuto,   // as the terminal tells
  kDark,   // the terminal's own background: no background codes
  kLight,  // black painted
};

inline constexpr std::string_view kBackgroundOption = "--background=";
inline constexpr std::string_view kBackgroundVariable = "TOVRIN_BACKGROUND";

// "dark", "light" or "auto"; nothing for any other text.
std::optional<BackgroundChoice> ParseBackgroundChoice(std::string_view text);

// Takes the console's own options out of a program's command line: every
// argument "--background=WHAT" is removed from argv (the rest move up, in
// their order, argv[argc] stays the null pointer) and the last one counts;
// returns the new argc. Without the option, TOVRIN_BACKGROUND counts (set
// and not empty). A value that is not dark, light or auto is told on
// standard error ("PROGRAM: ignoring --background=blue: not dark, light or
// auto") and counts as not given. Call it once, first thing in main.
int TakeConsoleOptions(int argc, char** argv, std::string_view program);

// The choice the command line and the environment made (auto until
// TakeConsoleOptions has run).
BackgroundChoice RequestedBackground();

// The terminal's answer to the OSC 11 query, "rgb:RRRR/GGGG/BBBB" (1 to 4
// hexadecimal digits a part, as terminals send it; "rgba:" with a fourth
// part, or "#RRGGBB", likewise): true when it is light, that is when its
// luma (0.299 red + 0.587 green + 0.114 blue) is above one half; nothing
// when it cannot be read.
std::optional<bool> IsLightColour(std::string_view report);

// COLORFGBG, "foreground;background" or "foreground;other;background":
// true when the background is a light colour (7 or 9-15), false when a dark
// one (0-6 or 8), nothing otherwise.
std::optional<bool> IsLightColorFgBg(std::string_view value);

// The query of the background colour and of the device attributes.
inline constexpr std::string_view kBackgroundQuery = "\x1b]11;?\x07\x1b[c";

// True when the query may be sent to a terminal of type `term`: not to the
// Linux console, which would show part of it as text, nor to a dumb
// terminal.
bool MayAskBackground(std::string_view term);

// How black shows, from the choice, the terminal's answer (nothing when it
// gave none) and COLORFGBG (nothing when unset).
BlackShownAs ChooseBlack(BackgroundChoice choice, const std::optional<std::string>& report,
                         const char* colorfgbg);

}  // namespace tovrin
