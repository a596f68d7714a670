#pragma once

#include <string_view>

#include "runtime/short_string.h"

namespace tovrin {

// Sets a one-character value to the first character of `text`, or empties
// it. Appending the character instead of assigning a text keeps optimised
// GCC 12 builds free of a false -Wrestrict warning on one-character values.
inline void SetOneCharacter(ShortString<1>& value, std::string_view text) {
  value = ShortString<1>();
  if (!text.empty()) value += text[0];
}

}  // namespace tovrin
