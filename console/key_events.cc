#include "console/key_events.h"

#include <optional>
#include <string_view>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/pc_keys.h"

namespace tovrin {
namespace {

constexpr int kShiftTabCode = 15;
constexpr int kCtrlAtCode = 3;

// The table key of a virtual key, if it is one.
std::optional<int> TableKey(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case kVirtualUp:
      return kPcUp;
    case kVirtualDown:
      return kPcDown;
    case kVirtualLeft:
      return kPcLeft;
    case kVirtualRight:
      return kPcRight;
    case kVirtualHome:
      return kPcHome;
    case kVirtualEnd:
      return kPcEnd;
    case kVirtualPageUp:
      return kPcPgUp;
    case kVirtualPageDown:
      return kPcPgDn;
    case kVirtualInsert:
      return kPcIns;
    case kVirtualDelete:
      return kPcDel;
    default:
      break;
  }
  if (virtual_key >= kVirtualF1 && virtual_key < kVirtualF1 + kPcFunctionKeys) {
    return kPcF1 + (virtual_key - kVirtualF1);
  }
  return std::nullopt;
}

// The PC's code of Alt with `character`, 0 where it has none.
int AltCode(char16_t character) {
  // The letters in the order of their keys' codes, row by row from 10h, and
  // the digits 1 to 0 from 78h.
  constexpr std::string_view kLetterRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr int kRowStarts[] = {0x10, 0x1E, 0x2C};
  constexpr std::string_view kDigits = "1234567890-=";
  char c = character < 0x80 ? char(character) : '\0';
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (c == '\0') return 0;
  for (int row = 0; row < 3; ++row) {
    const std::size_t at = kLetterRows[row].find(c);
    if (at != std::string_view::npos) return kRowStarts[row] + int(at);
  }
  const std::size_t at = kDigits.find(c);
  return at != std::string_view::npos ? 0x78 + int(at) : 0;
}

// The byte of a typed character, -1 for none.
int CharacterByte(char16_t character) {
  if (character < 0x80) return character;  // ASCII, its control codes included
  const int byte = Cp437FromCodePoint(character);
  // A glyph that stands for a control code would act as an editing key.
  return byte >= 0x20 && byte != kPcCtrlBackspace ? byte : -1;
}

// The keys of one press.
std::string KeysOfPress(const ConsoleKeyEvent& event) {
  const bool alt = (event.modifiers & (kLeftAltHeld | kRightAltHeld)) != 0;
  const bool ctrl = (event.modifiers & (kLeftCtrlHeld | kRightCtrlHeld)) != 0;
  const bool shift = (event.modifiers & kShiftHeld) != 0;
  auto scan = [](int code) { return std::string{'\0', char(code)}; };

  if (std::optional<int> key = TableKey(event.virtual_key)) {
    const bool function_key = *key >= kPcF1;
    if (alt && !function_key && !(event.modifiers & kEnhancedKey)) return {};
    const PcKey& codes = kPcKeys[std::size_t(*key)];
    return scan(alt ? codes.alt : ctrl ? codes.ctrl : shift ? codes.shift : codes.plain);
  }
  if (event.virtual_key == kVirtualEsc) return std::string(1, char(kEsc));
  if (event.virtual_key == kVirtualTab && shift) return scan(kShiftTabCode);
  if (event.character == 0) {
    return event.virtual_key == kVirtual2 && ctrl ? scan(kCtrlAtCode) : std::string();
  }
  if (alt && !ctrl) {
    const int code = AltCode(event.character);
    return code != 0 ? scan(code) : std::string();
  }
  const int byte = CharacterByte(event.character);
  return byte >= 0 ? std::string(1, char(byte)) : std::string();
}

}  // namespace

std::string PcKeysOf(const ConsoleKeyEvent& event) {
  std::string keys;
  if (event.pressed) {
    keys = KeysOfPress(event);
  } else if (event.virtual_key == kVirtualAlt && event.character != 0) {
    // Alt and a number on the keypad: the character comes with Alt's release.
    const int byte = CharacterByte(event.character);
    if (byte >= 0) keys = std::string(1, char(byte));
  }
  std::string repeated;
  for (int i = 0; i < (event.repeat > 1 ? event.repeat : 1); ++i) repeated += keys;
  return repeated;
}

}  // namespace tovrin
