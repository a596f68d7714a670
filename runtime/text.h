#pragma once

// Parts of texts, positions, upper-casing and number conversions, with the
// out-of-range rules that never fail. Positions count from 1.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin {

// The part of `text` from position `start` on, at most `count` characters.
// A start before 1 counts as 1, a start behind the end gives "", a negative
// count counts as 0, a part that runs past the end stops at the end.
std::string Copy(std::string_view text, long start, long count);

// Position of the first occurrence of `part` in `text`, from 1; 0 when it
// does not occur (and for an empty `part`). Exact: case and blanks count.
int Pos(std::string_view part, std::string_view text);

// `text` without `count` characters from `start` on; same range rules as Copy.
std::string Delete(std::string_view text, long start, long count);

// Upper-casing changes only a to z.
char UpCase(char c);
std::string UpperCase(std::string_view text);

// Text to integer: leading blanks skipped, an optional "+" or "-", then
// decimal digits, or "$" and hexadecimal digits, up to the end of the text.
// An empty text, any other character (a blank after the number included) or
// a value outside the signed 32-bit range gives 0.
std::int32_t TextToInt(std::string_view text);
// The same conversion, keeping the low 16 bits of the value.
std::int16_t TextToInt16(std::string_view text);

// Decimal digits without padding, "-" in front of a negative number.
std::string IntToText(std::int64_t value);

}  // namespace tovrin
