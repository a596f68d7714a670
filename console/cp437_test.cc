/*
 * Checks the conversions between CP437 bytes and Unicode in both directions. A few glyphs are
 * compared with literal UTF-8 strings, which pins the table itself; the loops then decode each
 * UTF-8 form to a code point and compare it with the reverse lookup and the direct glyph.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

// Decodes one UTF-8 sequence; the table's glyphs are one to three bytes.
char32_t DecodeUtf8(std::string_view s) {
  // Where char is signed, a byte from 80h up would sign-extend, so it goes through unsigned char
  // first.
  const auto b = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(s[i])); };
  switch (s.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    // E2 98 BA gives 2000h | 600h | 3Ah = 263Ah, the smiling face of byte 01h.
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  ADD_FAILURE() << "unexpected UTF-8 length " << s.size();
  return 0;
}

TEST(Cp437Test, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  };
  const Case kCases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x1F, "▼"}, {0x20, " "},      {0x41, "A"}, {0x7E, "~"},
      {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"}, {0xB1, "▒"},      {0xB3, "│"}, {0xBE, "╛"},
      {0xC6, "╞"}, {0xCD, "═"}, {0xD5, "╒"}, {0xDB, "█"},      {0xE1, "ß"}, {0xE6, "µ"},
      {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.byte));
    EXPECT_EQ(Cp437ToUtf8(c.byte), c.utf8);
  }
}

TEST(Cp437Test, EveryGlyphFrom20hLeadsBackToItsByte) {
  // Byte 00h could not pass here: its blank leads back to 20h.
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(testing::Message() << std::hex << byte);
    EXPECT_EQ(Cp437FromCodePoint(DecodeUtf8(Cp437ToUtf8(std::uint8_t(byte)))), byte);
  }
}

TEST(Cp437Test, EveryGlyphIsOneUtf16CodeUnitAndAgreesWithItsUtf8Form) {
  // The Windows console takes its cells' characters as single UTF-16 units.
  for (int byte = 0x00; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(testing::Message() << std::hex << byte);
    const char32_t glyph = Cp437Glyph(std::uint8_t(byte));
    EXPECT_EQ(glyph, DecodeUtf8(Cp437ToUtf8(std::uint8_t(byte))));
    EXPECT_LT(glyph, 0x10000u);
    // Surrogates lie below 10000h but are halves of a pair, so the bound above does not exclude
    // them.
    EXPECT_FALSE(glyph >= 0xD800 && glyph <= 0xDFFF);
  }
}

TEST(Cp437Test, ReverseLookupOfControlPicturesAndUnknownCodePoints) {
  EXPECT_EQ(Cp437FromCodePoint(U'☺'), 0x01);
  EXPECT_EQ(Cp437FromCodePoint(U'▼'), 0x1F);
  EXPECT_EQ(Cp437FromCodePoint(U'\r'), 0x0D);  // ASCII arrives as itself
  EXPECT_EQ(Cp437FromCodePoint(U' '), 0x20);   // never the 00h that looks alike
  EXPECT_EQ(Cp437FromCodePoint(U'€'), -1);
  // Code point FFh is byte 98h: from 80h up the numbers differ.
  EXPECT_EQ(Cp437FromCodePoint(U'ÿ'), 0x98);
  EXPECT_EQ(Cp437FromCodePoint(0x1F600), -1);
}

}  // namespace
}  // namespace tovrin
