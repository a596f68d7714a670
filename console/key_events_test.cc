#include "console/key_events.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

constexpr std::uint32_t kCtrl = kLeftCtrlHeld, kAlt = kLeftAltHeld, kShift = kShiftHeld;

ConsoleKeyEvent Press(std::uint16_t virtual_key, char16_t character, std::uint32_t modifiers = 0) {
  return {true, 1, virtual_key, character, modifiers};
}

std::string Scan(int code) { return std::string{'\0', char(code)}; }

TEST(KeyEventsTest, PressesGiveTheKeysOfThePcKeyboard) {
  struct Case {
    const char* what;
    ConsoleKeyEvent event;
    std::string keys;
  };
  // The events are those the Windows console reports (and wine's, where it
  // differs: Esc without its character, Ctrl-Space as Ctrl-Shift-2).
  const Case kCases[] = {
      {"a letter", Press('A', u'a'), "a"},
      {"a shifted letter", Press('A', u'A', kShift), "A"},
      {"Enter", Press(0x0D, u'\r'), "\r"},
      {"Backspace", Press(0x08, 0x08), "\x08"},
      {"Ctrl-H, the PC's other Backspace", Press('H', 0x08, kCtrl), "\x08"},
      {"Ctrl-Backspace", Press(0x08, 0x7F, kCtrl), "\x7F"},
      {"Ctrl-A", Press('A', 0x01, kCtrl), "\x01"},
      {"Ctrl-C, the Ctrl-Break key", Press('C', 0x03, kRightCtrlHeld), "\x03"},
      {"Tab", Press(kVirtualTab, u'\t'), "\t"},
      {"Shift-Tab", Press(kVirtualTab, u'\t', kShift), Scan(15)},
      {"Esc with its character", Press(kVirtualEsc, 0x1B), "\x1B"},
      {"Esc without it, as wine reports it", Press(kVirtualEsc, 0), "\x1B"},
      {"Up", Press(kVirtualUp, 0, kEnhancedKey), Scan(0x48)},
      {"Up on the keypad", Press(kVirtualUp, 0), Scan(0x48)},
      {"Down", Press(kVirtualDown, 0), Scan(0x50)},
      {"Left", Press(kVirtualLeft, 0), Scan(0x4B)},
      {"Right", Press(kVirtualRight, 0), Scan(0x4D)},
      {"Home", Press(kVirtualHome, 0), Scan(0x47)},
      {"End", Press(kVirtualEnd, 0), Scan(0x4F)},
      {"PgUp", Press(kVirtualPageUp, 0), Scan(0x49)},
      {"PgDn", Press(kVirtualPageDown, 0), Scan(0x51)},
      {"Ins", Press(kVirtualInsert, 0), Scan(0x52)},
      {"Del, whatever character comes with it", Press(kVirtualDelete, 0x7F), Scan(0x53)},
      {"F1", Press(kVirtualF1, 0), Scan(0x3B)},
      {"F10", Press(kVirtualF1 + 9, 0), Scan(0x44)},
      {"F12", Press(kVirtualF1 + 11, 0), Scan(0x86)},
      {"Shift-F1", Press(kVirtualF1, 0, kShift), Scan(0x54)},
      {"Ctrl-Up", Press(kVirtualUp, 0, kCtrl | kEnhancedKey), Scan(0x8D)},
      {"Ctrl-Shift-Left: Ctrl wins", Press(kVirtualLeft, 0, kCtrl | kShift), Scan(0x73)},
      {"Alt-F4", Press(kVirtualF1 + 3, 0, kAlt), Scan(0x6B)},
      {"Alt-End, the grey one", Press(kVirtualEnd, 0, kAlt | kEnhancedKey), Scan(0x9F)},
      {"Alt-End on the keypad: a digit of a number", Press(kVirtualEnd, 0, kAlt), ""},
      {"Ctrl-2, the PC's Ctrl-@", Press(kVirtual2, 0, kCtrl | kShift), Scan(0x03)},
      {"Alt-A", Press('A', u'a', kAlt), Scan(0x1E)},
      {"Alt-Q", Press('Q', u'Q', kRightAltHeld | kShift), Scan(0x10)},
      {"Alt-M", Press('M', u'm', kAlt), Scan(0x32)},
      {"Alt-1", Press('1', u'1', kAlt), Scan(0x78)},
      {"Alt-0", Press('0', u'0', kAlt), Scan(0x81)},
      {"Alt with a sign the PC gives no code", Press(0xBC, u',', kAlt), ""},
      {"AltGr, Ctrl and Alt together: its character", Press('Q', u'@', kCtrl | kRightAltHeld), "@"},
      {"a character of code page 437", Press(0, u'é'), "\x82"},
      {"a box-drawing character", Press(0, u'╬'), "\xCE"},
      {"a character that code page 437 lacks", Press(0, u'€'), ""},
      {"the picture of a control code", Press(0, u'☺'), ""},
      {"the house, the picture of 7Fh", Press(0, u'⌂'), ""},
      {"half of a character beyond 16 bits", Press(0, char16_t(0xD83D)), ""},
      {"Shift alone", Press(0x10, 0, kShift), ""},
      {"Alt alone", Press(kVirtualAlt, 0, kAlt), ""},
      {"a key the console could not name", Press(0, 0), ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PcKeysOf(c.event), c.keys) << c.what;
  }
}

TEST(KeyEventsTest, ReleasesGiveNothingButTheNumberTypedWithAlt) {
  ConsoleKeyEvent release = Press('A', u'a');
  release.pressed = false;
  EXPECT_EQ(PcKeysOf(release), "");
  ConsoleKeyEvent esc_release = Press(kVirtualEsc, 0x1B);
  esc_release.pressed = false;
  EXPECT_EQ(PcKeysOf(esc_release), "");
  ConsoleKeyEvent up_release = Press(kVirtualUp, 0);
  up_release.pressed = false;
  EXPECT_EQ(PcKeysOf(up_release), "");

  // Alt held, 1 3 0 on the keypad, Alt let go: é, which is 82h in CP437.
  ConsoleKeyEvent alt_release = {false, 1, kVirtualAlt, u'é', 0};
  EXPECT_EQ(PcKeysOf(alt_release), "\x82");
  alt_release.character = u'€';
  EXPECT_EQ(PcKeysOf(alt_release), "");
}

TEST(KeyEventsTest, ARepeatedPressGivesItsKeysThatManyTimes) {
  ConsoleKeyEvent held = Press('X', u'x');
  held.repeat = 3;
  EXPECT_EQ(PcKeysOf(held), "xxx");
  held = Press(kVirtualDown, 0);
  held.repeat = 2;
  EXPECT_EQ(PcKeysOf(held), Scan(0x50) + Scan(0x50));
  held.repeat = 0;  // as if once
  EXPECT_EQ(PcKeysOf(held), Scan(0x50));
}

}  // namespace
}  // namespace tovrin
