#pragma once

// The control bytes the console gives a meaning, as keys and as output, and
// the rule that folds the line ends of terminals and scripts into one Enter
// each.

#include <cstdint>

namespace tovrin {

// Ctrl-C: on a terminal in raw mode the Ctrl-Break key, and the key a read
// gives back when a SIGINT is waiting, so that the console looks for it.
inline constexpr int kCtrlC = 0x03;
// Enter, and as output the carriage return: back to column 1.
inline constexpr int kEnter = 0x0D;
inline constexpr int kLineFeed = 0x0A;  // output: one row down
inline constexpr int kBell = 0x07;      // output: sounds, takes no place
inline constexpr int kEsc = 0x1B;
// The PC's two erasing keys: Backspace erases one character of a line,
// Ctrl-Backspace (DEL) all of it. Backspace as output is one column left.
inline constexpr int kPcBackspace = 0x08;
inline constexpr int kPcCtrlBackspace = 0x7F;

// "\r", "\n" and "\r\n" are each one Enter: terminals in newline mode and
// text files end a line with CR LF, others with CR or LF alone.
class EnterFolding {
 public:
  // The key `byte` gives: CR and LF as Enter, except that the LF right
  // after a CR gives nothing (-1); any other byte as it is.
  int Fold(std::uint8_t byte) {
    const bool after_cr = after_cr_;
    after_cr_ = byte == '\r';
    if (byte != '\n') return byte;
    return after_cr ? -1 : kEnter;
  }
  // A CR and a LF apart in time are two Enters.
  void Forget() { after_cr_ = false; }

 private:
  bool after_cr_ = false;
};

}  // namespace tovrin
