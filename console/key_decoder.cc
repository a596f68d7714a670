#include "console/key_decoder.h"

#include <array>
#include <optional>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/pc_keys.h"

namespace tovrin {
namespace {

// Modifier bits as terminals report them: the parameter is 1 + the bits.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

int ScanCode(int key, int modifiers) {
  const PcKey& k = kPcKeys[key];
  if (modifiers & (kAlt | kMeta)) return k.alt;
  if (modifiers & kCtrl) return k.ctrl;
  if (modifiers & kShift) return k.shift;
  return k.plain;
}

// The key of a final letter shared by the CSI and SS3 forms.
std::optional<int> LetterKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kPcUp;
    case 'B':
      return kPcDown;
    case 'C':
      return kPcRight;
    case 'D':
      return kPcLeft;
    case 'H':
      return kPcHome;
    case 'F':
      return kPcEnd;
    case 'P':
      return kPcF1;
    case 'Q':
      return kPcF1 + 1;
    case 'R':
      return kPcF1 + 2;
    case 'S':
      return kPcF1 + 3;
    default:
      return std::nullopt;
  }
}

// rxvt's Shift forms of the cursor keys: "ESC [ a" to "ESC [ d"; its Ctrl
// forms are the same letters after SS3.
std::optional<int> RxvtArrowKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'a':
      return kPcUp;
    case 'b':
      return kPcDown;
    case 'c':
      return kPcRight;
    case 'd':
      return kPcLeft;
    default:
      return std::nullopt;
  }
}

struct ShiftedKey {
  int key;
  int modifiers;
};

// "ESC [ n ~" for n from 25 to 34, where the families differ: the Linux
// console sends Shift-F1 to Shift-F8 there, rxvt Shift-F3 to Shift-F10
// (its Shift-F1 and Shift-F2 are F11 and F12), xterm its F13 to F20, which
// the PC has not.
std::optional<ShiftedKey> UpperFunctionKey(int number, KeyFamily family) {
  constexpr int kNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};
  int index = 0;
  while (index < 8 && kNumbers[index] != number) ++index;
  if (index == 8) return std::nullopt;
  switch (family) {
    case KeyFamily::kLinux:
      return ShiftedKey{kPcF1 + index, kShift};
    case KeyFamily::kRxvt:
      return ShiftedKey{kPcF1 + 2 + index, kShift};
    case KeyFamily::kXterm:
      break;
  }
  return std::nullopt;
}

// The key of "ESC [ n ~" (VT220 numbering; 7 and 8 are rxvt's Home and End).
std::optional<int> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return kPcHome;
    case 2:
      return kPcIns;
    case 3:
      return kPcDel;
    case 4:
    case 8:
      return kPcEnd;
    case 5:
      return kPcPgUp;
    case 6:
      return kPcPgDn;
    case 23:
      return kPcF1 + 10;
    case 24:
      return kPcF1 + 11;
    default:
      break;
  }
  if (number >= 11 && number <= 15) return kPcF1 + (number - 11);
  if (number >= 17 && number <= 21) return kPcF1 + 5 + (number - 17);
  return std::nullopt;
}

// "1;5" -> {1, 5}; an empty field counts as 1. Nothing for anything but
// digits and semicolons (private markers, intermediates: not keys).
std::optional<std::vector<int>> Numbers(const std::string& params) {
  std::vector<int> numbers;
  int value = -1;
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(value < 0 ? 1 : value);
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!params.empty()) numbers.push_back(value < 0 ? 1 : value);
  return numbers;
}

// True for the parameters of a key: digits and semicolons, at least one.
bool IsKeyNumbers(const std::string& params) {
  return !params.empty() && params.find_first_not_of("0123456789;") == std::string::npos;
}

}  // namespace

KeyFamily KeyFamilyOf(std::string_view term) {
  if (term.starts_with("rxvt")) return KeyFamily::kRxvt;
  if (term == "linux" || term.starts_with("linux-")) return KeyFamily::kLinux;
  return KeyFamily::kXterm;
}

void KeyDecoder::Feed(std::string_view bytes, std::chrono::milliseconds elapsed) {
  if (!bytes.empty()) Pause(elapsed);
  for (char c : bytes) Step(static_cast<std::uint8_t>(c));
}

void KeyDecoder::Pause(std::chrono::milliseconds elapsed) {
  if (elapsed < kEscPause) return;
  enter_.Forget();
  if (!WaitingForPause()) return;
  if (state_ == State::kEsc) {
    Emit(kEsc);
  } else if (params_.empty() &&
             (state_ == State::kCsi || state_ == State::kSs3 || state_ == State::kOsc)) {
    Emit(kEsc);
    Emit(state_ == State::kCsi ? '[' : state_ == State::kSs3 ? 'O' : ']');
  }
  Reset();
}

int KeyDecoder::NextKey() {
  if (keys_.empty()) return -1;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

std::string KeyDecoder::TakeKeys() {
  std::string keys(keys_.begin(), keys_.end());
  keys_.clear();
  return keys;
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  params_overflow_ = false;
  utf8_left_ = 0;
}

void KeyDecoder::EmitScan(int scan) {
  Emit(0);
  Emit(scan);
}

void KeyDecoder::Step(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      break;
    case State::kUtf8:
      Utf8(byte);
      break;
    case State::kOsc:
    case State::kOscEsc:
      OperatingSystemCommand(byte);
      break;
    default:
      Sequence(byte);
      break;
  }
}

void KeyDecoder::Ground(std::uint8_t byte) {
  const int key = enter_.Fold(byte);
  if (key < 0) return;  // the LF of a CR LF
  if (byte == kEsc) {
    state_ = State::kEsc;
  } else if (byte == 0) {
    EmitScan(3);
  } else if (byte < 0x80) {
    Emit(PcEditingKey(key));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    utf8_length_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    utf8_left_ = utf8_length_ - 1;
    code_point_ = byte & (0x7F >> utf8_length_);
    state_ = State::kUtf8;
  }
  // Stray continuation bytes and bytes that never start UTF-8: dropped.
}

int KeyDecoder::PcEditingKey(int byte) const {
  if (erase_character_ != kPcBackspace && erase_character_ != kPcCtrlBackspace) return byte;
  if (byte == erase_character_) return kPcBackspace;
  if (byte == kPcBackspace || byte == kPcCtrlBackspace) return kPcCtrlBackspace;
  return byte;
}

void KeyDecoder::Utf8(std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {  // cut short: drop it, the byte starts afresh
    Reset();
    Ground(byte);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--utf8_left_ > 0) return;
  Reset();
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  bool valid = code_point_ >= kShortest[utf8_length_] && code_point_ <= 0x10FFFF &&
               !(code_point_ >= 0xD800 && code_point_ <= 0xDFFF);
  if (!valid) return;
  int pc = Cp437FromCodePoint(code_point_);
  // A glyph that stands for a control code would act as an editing key.
  if (pc >= 0x20 && pc != 0x7F) Emit(pc);
}

void KeyDecoder::Sequence(std::uint8_t byte) {
  if (state_ == State::kEsc) {
    if (byte == '[') {
      state_ = State::kCsi;
    } else if (byte == 'O') {
      state_ = State::kSs3;
    } else if (byte == ']') {
      state_ = State::kOsc;
    } else {  // not a sequence: the Esc key, then this byte on its own
      Reset();
      Emit(kEsc);
      Ground(byte);
    }
    return;
  }
  if (byte < 0x20 || byte > 0x7E) {  // a control byte cuts the sequence off
    Reset();
    Ground(byte);
    return;
  }
  if (state_ == State::kLinuxFunction) {
    Reset();
    if (byte >= 'A' && byte <= 'E') EmitScan(kPcKeys[kPcF1 + (byte - 'A')].plain);
    return;
  }
  if (state_ == State::kCsi && byte == '[' && params_.empty()) {
    state_ = State::kLinuxFunction;
  } else if (state_ == State::kCsi && byte == '$' && IsKeyNumbers(params_)) {
    Finish(byte);  // rxvt ends its Shift keys with "$", elsewhere an intermediate byte
  } else if (byte < 0x40) {
    if (params_.size() < 16) {
      params_.push_back(static_cast<char>(byte));
    } else {
      params_overflow_ = true;
    }
  } else {
    Finish(byte);
  }
}

void KeyDecoder::OperatingSystemCommand(std::uint8_t byte) {
  if (state_ == State::kOscEsc) {  // ST, ESC \, ends it; another Esc ends it too
    FinishOperatingSystemCommand();
    if (byte != '\\') {
      state_ = State::kEsc;
      Sequence(byte);
    }
    return;
  }
  if (byte == kBell) {
    FinishOperatingSystemCommand();
  } else if (byte == kEsc) {
    state_ = State::kOscEsc;
  } else if (byte < 0x20) {  // a control byte cuts it off and counts on its own
    Reset();
    Ground(byte);
  } else if (params_.size() < 64) {
    params_.push_back(static_cast<char>(byte));
  } else {
    params_overflow_ = true;
  }
}

void KeyDecoder::FinishOperatingSystemCommand() {
  constexpr std::string_view kBackground = "11;";
  if (!params_overflow_ && std::string_view(params_).starts_with(kBackground)) {
    background_report_ = params_.substr(kBackground.size());
  }
  Reset();
}

void KeyDecoder::Finish(std::uint8_t final_byte) {
  bool csi = state_ == State::kCsi;
  // The answer to a query of the terminal's primary device attributes.
  if (csi && final_byte == 'c' && params_.starts_with('?')) device_attributes_reported_ = true;
  std::optional<std::vector<int>> numbers;
  if (!params_overflow_) numbers = Numbers(params_);
  const bool bare = params_.empty();
  Reset();
  if (!numbers) return;
  const std::vector<int>& n = *numbers;

  if (std::optional<int> key = RxvtArrowKey(final_byte); key && bare) {
    EmitScan(ScanCode(*key, csi ? kShift : kCtrl));
    return;
  }

  if (std::optional<int> key = LetterKey(final_byte)) {
    // CSI puts the modifier second ("ESC [ 1 ; 5 A"); SS3 forms carry at
    // most the modifier ("ESC O 5 A").
    int modifier = csi ? (n.size() > 1 ? n[1] : 1) : (n.empty() ? 1 : n.back());
    EmitScan(ScanCode(*key, modifier - 1));
    return;
  }
  if (csi) {
    int rxvt = final_byte == '$'   ? kShift
               : final_byte == '^' ? kCtrl
               : final_byte == '@' ? kCtrl | kShift
                                   : 0;
    if (final_byte == '~' || rxvt != 0) {
      const int number = n.empty() ? 0 : n[0];
      const int modifier = n.size() > 1 ? n[1] : 1;
      if (std::optional<int> key = TildeKey(number)) {
        EmitScan(ScanCode(*key, (modifier - 1) | rxvt));
      } else if (std::optional<ShiftedKey> shifted = UpperFunctionKey(number, family_)) {
        EmitScan(ScanCode(shifted->key, (modifier - 1) | rxvt | shifted->modifiers));
      }
    } else if (final_byte == 'Z') {
      EmitScan(15);  // Shift-Tab
    }
    return;
  }
  // Keypad in application mode: Enter, "=", and "*" to "9".
  if (final_byte == 'M') {
    Emit(kEnter);
  } else if (final_byte == 'X') {
    Emit('=');
  } else if (final_byte >= 'j' && final_byte <= 'y') {
    Emit(final_byte - 0x40);
  }
}

}  // namespace tovrin
