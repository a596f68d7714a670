#pragma once

// Turns the bytes a terminal sends for the keys pressed into the keys a DOS
// program reads: a character code, or 0 followed by the scan code for a key
// without a character. Pure: the caller reads the terminal and tells the
// decoder how much time passed, so tests drive it with bytes and times.
//
// What arrives and what it gives:
// - printable ASCII, and the control codes 01h-1Fh and 7Fh, as they are,
//   except BS 08h and DEL 7Fh: the terminal's erase character, what its
//   Backspace key sends, gives 08h (the PC's Backspace, erase one
//   character) and the other of the two gives 7Fh (the PC's Ctrl-Backspace,
//   erase all); an erase character that is neither leaves both as they are;
// - CR as Enter (0Dh); LF also as Enter, except right after a CR, where it is
//   the second half of one Enter (terminals in newline mode send CR LF);
// - NUL (Ctrl-@, Ctrl-Space) as 0 and scan code 3, as the PC keyboard does;
// - UTF-8 characters as their code-page-437 byte when the glyph exists there
//   and is not a control code; any other character and malformed UTF-8 are
//   dropped;
// - escape sequences of cursor, editing and function keys (CSI and SS3 forms
//   of xterm, VT100/VT220, rxvt, tmux/screen and the Linux console) as 0 and
//   the PC scan code; Shift, Ctrl and Alt reported in the sequence give the
//   PC's code of the modified key where the PC keyboard has one, as do
//   rxvt's own forms: Shift and Ctrl with a cursor key ("ESC [ a", "ESC O
//   a"), and "$", "^" and "@" in place of the "~" of the editing and
//   function keys for Shift, Ctrl and both. Where the families send the same
//   bytes for different keys (the Shift forms of the function keys, "ESC [
//   25 ~" to "ESC [ 34 ~"), the terminal's family decides;
// - the terminal's answers to the console's queries (an OSC string, ESC ]
//   to BEL or ESC \, and the device attributes, ESC [ ? ... c) as no key:
//   what they tell is kept for the console (background_report and
//   device_attributes_reported), however late they come and however long
//   the pauses inside them; a control byte but BEL and Esc cuts an OSC
//   string off and counts on its own;
// - a lone Esc as 27, once a pause without a following byte has passed, or at
//   once when the byte after it cannot continue a sequence. Esc and one more
//   byte that stop there (Alt-[ or Alt-O on terminals that send Alt as an Esc
//   prefix) give both keys after the pause; longer sequences that stop short,
//   and complete sequences the decoder does not know, are swallowed whole.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/keys.h"

namespace tovrin {

// The terminals whose keys send bytes that others send for other keys.
enum class KeyFamily {
  kXterm,  // xterm and the terminals that follow it: VTE, konsole, tmux, screen, PuTTY
  kRxvt,   // rxvt and rxvt-unicode
  kLinux,  // the Linux console
};

// The family of the terminal that TERM names ("rxvt-unicode-256color" is rxvt).
KeyFamily KeyFamilyOf(std::string_view term);

class KeyDecoder {
 public:
  // How long an Esc waits for the rest of a sequence.
  static constexpr std::chrono::milliseconds kEscPause{50};

  // `erase_character`: the terminal's (termios VERASE); 7Fh on most.
  explicit KeyDecoder(std::uint8_t erase_character = kPcBackspace,
                      KeyFamily family = KeyFamily::kXterm)
      : erase_character_(erase_character), family_(family) {}

  // `bytes` arrived together, `elapsed` after the byte before them.
  void Feed(std::string_view bytes, std::chrono::milliseconds elapsed = {});
  // `elapsed` has passed since the last byte without another one.
  void Pause(std::chrono::milliseconds elapsed);

  // True while the decoder holds the start of an escape sequence that only a
  // pause or the next byte can decide.
  // An OSC string under way is no key: it waits for its end, however long
  // that takes, and no pause decides it.
  bool WaitingForPause() const {
    if (state_ == State::kOsc || state_ == State::kOscEsc) return params_.empty();
    return state_ != State::kGround && state_ != State::kUtf8;
  }

  bool HasKey() const { return !keys_.empty(); }
  // The next decoded key (0-255), or -1 when none is ready.
  int NextKey();
  // All decoded keys so far, one byte each.
  std::string TakeKeys();

  // The colour the terminal reported as its background (OSC 11), as it
  // came: "rgb:ffff/ffff/ffff", say.
  const std::optional<std::string>& background_report() const { return background_report_; }
  // True once the terminal has reported its device attributes.
  bool device_attributes_reported() const { return device_attributes_reported_; }

 private:
  enum class State { kGround, kEsc, kCsi, kLinuxFunction, kSs3, kOsc, kOscEsc, kUtf8 };

  void Step(std::uint8_t byte);
  void Ground(std::uint8_t byte);
  void Utf8(std::uint8_t byte);
  void Sequence(std::uint8_t byte);
  void Finish(std::uint8_t final_byte);
  void OperatingSystemCommand(std::uint8_t byte);
  void FinishOperatingSystemCommand();
  void Reset();
  void Emit(int key) { keys_.push_back(static_cast<std::uint8_t>(key)); }
  void EmitScan(int scan);
  int PcEditingKey(int byte) const;

  std::deque<std::uint8_t> keys_;
  State state_ = State::kGround;
  std::string params_;  // parameter and intermediate bytes of the sequence, or an OSC's text
  bool params_overflow_ = false;
  char32_t code_point_ = 0;
  int utf8_left_ = 0;
  int utf8_length_ = 0;
  EnterFolding enter_;
  std::uint8_t erase_character_;
  KeyFamily family_;
  std::optional<std::string> background_report_;
  bool device_attributes_reported_ = false;
};

}  // namespace tovrin
