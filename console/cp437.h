#pragma once

// Code page 437, the character set of the PC text screen, and UTF-8.

#include <cstdint>
#include <string_view>

namespace tovrin {

// The glyph of CP437 byte `byte` as a code point (control codes 01h-1Fh
// and 7Fh as their PC pictures, 00h as a blank); all lie in the Basic
// Multilingual Plane, so each is one UTF-16 code unit too.
char32_t Cp437Glyph(std::uint8_t byte);

// The UTF-8 form of the glyph of CP437 byte `byte` (control codes 01h-1Fh
// and 7Fh shown as their PC glyphs, 00h as a blank).
std::string_view Cp437ToUtf8(std::uint8_t byte);

// The CP437 byte whose glyph is `code_point`, or -1 when there is none.
// Code points below 80h give their own byte (control codes included), so a
// blank is always 20h and never the 00h that looks like one.
int Cp437FromCodePoint(char32_t code_point);

}  // namespace tovrin
