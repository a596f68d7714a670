#include "console/cp437.h"

#include <array>
#include <string>
#include <unordered_map>

namespace tovrin {

namespace {

// The glyph of every byte as the PC text screen shows it. 00h is shown as a
// blank; FFh is the no-break space, which also looks blank.
// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
    // 00h-1Fh: the PC's pictures for the control codes.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 20h-7Fh: ASCII, and the house for 7Fh.
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 80h-AFh: accented letters, currency and punctuation.
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // B0h-DFh: shades, box drawing and blocks.
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // E0h-FFh: Greek letters and mathematical signs.
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    // Every glyph of the table lies in the Basic Multilingual Plane.
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
  return out;
}

const std::array<std::string, 256>& Utf8Glyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> table;
    for (int b = 0; b < 256; ++b) table[b] = EncodeUtf8(kGlyphs[b]);
    return table;
  }();
  return glyphs;
}

const std::unordered_map<char32_t, std::uint8_t>& ByCodePoint() {
  static const std::unordered_map<char32_t, std::uint8_t> map = [] {
    std::unordered_map<char32_t, std::uint8_t> table;
    // ASCII comes as itself, control codes included, so a blank is 20h and
    // never the 00h that merely looks like one.
    for (int b = 0; b < 0x80; ++b) table.emplace(char32_t(b), std::uint8_t(b));
    for (int b = 1; b < 256; ++b) table.emplace(kGlyphs[b], std::uint8_t(b));
    return table;
  }();
  return map;
}

}  // namespace

char32_t Cp437Glyph(std::uint8_t byte) { return kGlyphs[byte]; }

std::string_view Cp437ToUtf8(std::uint8_t byte) { return Utf8Glyphs()[byte]; }

int Cp437FromCodePoint(char32_t code_point) {
  const auto& map = ByCodePoint();
  auto it = map.find(code_point);
  return it == map.end() ? -1 : it->second;
}

}  // namespace tovrin
