#pragma once

// The keys of a console that reports each key press whole, as the Windows
// console does (a virtual key, the keyboard's scan code, the character if
// any and the modifiers held), turned into the keys a DOS program reads: a
// character code, or 0 followed by the PC's code for a key without one.
// Pure, so that the rules are tested on every platform.
//
// What a press gives:
// - the cursor, editing and function keys: 0 and their PC code, plain or
//   with Shift, Ctrl or Alt (Alt first, then Ctrl, then Shift); the keypad's
//   with Alt give nothing, for they type a character's number;
// - Esc: 27, whatever character the console reports with it;
// - Shift-Tab: 0 and 15; Ctrl-2 (Ctrl-@, and Ctrl-Space on a terminal that
//   sends NUL for it): 0 and 3, as on the PC;
// - Alt with a letter or a digit (Ctrl not held: Ctrl-Alt is AltGr): 0 and
//   the PC's code of that Alt key; Alt with any other character: nothing;
// - any other character: its code-page-437 byte, ASCII control codes (Ctrl
//   with a letter, Enter, Backspace) as they are; a character that CP437
//   lacks, or whose glyph stands for a control code, gives nothing;
// - any other key without a character (Shift, Ctrl, Alt alone, Pause,
//   a sequence the console did not know): nothing.
// A release gives nothing, except the release of Alt that carries the
// character typed as Alt and a number on the keypad. A press that repeats
// gives its keys that many times.

#include <cstdint>
#include <string>

namespace tovrin {

struct ConsoleKeyEvent {
  bool pressed = true;
  int repeat = 1;
  std::uint16_t virtual_key = 0;
  char16_t character = 0;  // one UTF-16 code unit; 0 for none
  std::uint32_t modifiers = 0;
};

// Modifier bits of ConsoleKeyEvent::modifiers (the Windows console's own).
inline constexpr std::uint32_t kRightAltHeld = 0x01;
inline constexpr std::uint32_t kLeftAltHeld = 0x02;
inline constexpr std::uint32_t kRightCtrlHeld = 0x04;
inline constexpr std::uint32_t kLeftCtrlHeld = 0x08;
inline constexpr std::uint32_t kShiftHeld = 0x10;
// Set for the grey cursor and editing keys, clear for the keypad's.
inline constexpr std::uint32_t kEnhancedKey = 0x100;

// Virtual keys (the Windows console's own numbers) the rules name.
inline constexpr std::uint16_t kVirtualTab = 0x09;
inline constexpr std::uint16_t kVirtualAlt = 0x12;
inline constexpr std::uint16_t kVirtualEsc = 0x1B;
inline constexpr std::uint16_t kVirtualPageUp = 0x21;
inline constexpr std::uint16_t kVirtualPageDown = 0x22;
inline constexpr std::uint16_t kVirtualEnd = 0x23;
inline constexpr std::uint16_t kVirtualHome = 0x24;
inline constexpr std::uint16_t kVirtualLeft = 0x25;
inline constexpr std::uint16_t kVirtualUp = 0x26;
inline constexpr std::uint16_t kVirtualRight = 0x27;
inline constexpr std::uint16_t kVirtualDown = 0x28;
inline constexpr std::uint16_t kVirtualInsert = 0x2D;
inline constexpr std::uint16_t kVirtualDelete = 0x2E;
inline constexpr std::uint16_t kVirtual2 = 0x32;   // digits and letters: their ASCII codes
inline constexpr std::uint16_t kVirtualF1 = 0x70;  // F2 to F12 follow

// The keys `event` gives, one byte each, in order ("\0H" for the up arrow).
std::string PcKeysOf(const ConsoleKeyEvent& event);

}  // namespace tovrin
