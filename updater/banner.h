#pragma once

// The banner: 25 numbered words (config/banner_words.h), each behind the
// host's "@X" colour code of its colour, on three lines centred for an
// 80-column screen.

#include <string>
#include <string_view>

#include "config/configuration.h"

namespace tovrin {

// "@X0" and the upper-case hex digit of `colour`, white on black. A colour
// outside 1 to 15 (an empty, short or non-numeric field gives 0) gets the
// code of white, the setup utility's default: the word stays visible and
// every code keeps its four characters, which the centring counts on.
std::string ColourCode(int colour);

// `line` behind the blanks that centre what it shows: its length less
// `code_allowance` (four characters per code on the line) is its width.
std::string CentreLine(std::string_view line, int code_allowance);

}  // namespace tovrin
