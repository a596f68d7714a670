#pragma once

// The banner: 25 numbered words, each behind the host's "@X" colour code of
// its colour, on three lines centred for an 80-column screen. The numbering
// is shared with the setup utility's colour editor (letters A to Y).

#include <array>
#include <string>
#include <string_view>

#include "config/configuration.h"

namespace tovrin {

// The word table as it stands before the caller's entry fills it.
inline constexpr std::array<std::string_view, kBannerWords> kWordStartTexts = {
    "The", "Last", "User", "On",  "Was:", "---", "from", "---", "On", "[",  "Node", "]", "at",
    "---", "Baud", "on",   "---", "---",  "---", "from", "---", "--", "to", "---",  "--"};

// "@X0" and the upper-case hex digit of `colour`, white on black. A colour
// outside 1 to 15 (an empty, short or non-numeric field gives 0) gets the
// code of white, the setup utility's default: the word stays visible and
// every code keeps its four characters, which the centring counts on.
std::string ColourCode(int colour);

// The colour number in field `word` (1 to 25) of the colour list.
int WordColour(std::string_view colour_list, int word);

// `line` behind the blanks that centre what it shows: its length less
// `code_allowance` (four characters per code on the line) is its width.
std::string CentreLine(std::string_view line, int code_allowance);

}  // namespace tovrin
