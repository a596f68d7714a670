#pragma once

// The console operations both programs call. Positions are window column,
// window row from 1; colours 0-15 set the foreground and keep the background.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/screen.h"
#include "runtime/short_string.h"

namespace tovrin {

class Console {
 public:
  // Initialisation: the whole screen as window, the attribute under the
  // cursor; nothing cleared, the cursor not moved.
  explicit Console(ConsoleBackend& backend);

  void PlaceCursor(int column, int row);                     // ignored outside the window
  void SetColour(int colour);                                // foreground 0-15
  void ClearWindow();                                        // cursor to 1, 1
  void ClearToEndOfRow();                                    // cursor stays
  void SetWindow(int left, int top, int right, int bottom);  // screen positions

  // Each write first meets a pending Ctrl-Break, which ends the program
  // before any of its text is shown.
  void Write(std::string_view text);
  void Write(char c);
  void WriteInt(long value);
  void WriteLineEnd();  // 0Dh 0Ah

  // Waits for a key, no echo; a key without a character gives 0, then its
  // scan code at the next call. Ctrl-Break or the end of input end the
  // program with status 255.
  char ReadKey();
  // True once a key was wanted after the input's last one: the end that
  // scripted keys come to, told apart from Ctrl-Break.
  bool input_ended() const { return input_ended_; }
  // Line input with its editing keys; the result is the first `capacity`
  // characters of the line.
  std::string ReadLine(std::size_t capacity);
  template <std::size_t N>
  void ReadLine(ShortString<N>& value) {
    value = ReadLine(N);
  }
  // Line input that starts from EditablePart(start), shown at the cursor
  // and kept as if it had been typed, for the editing keys to work on.
  std::string ReadLine(std::size_t capacity, std::string_view start);
  // The part of `text` that line input can hold: up to its first character
  // that typing does not keep (a control character or 7Fh), at most the 126
  // characters of a line.
  static std::string_view EditablePart(std::string_view text);

  // The two switches; recorded, and on a terminal they change nothing visible.
  void SetDirectWriting(bool on) { direct_writing_ = on; }
  void SetBiosScrolling(bool on) { bios_scrolling_ = on; }
  bool direct_writing() const { return direct_writing_; }
  bool bios_scrolling() const { return bios_scrolling_; }

  const Screen& screen() const { return screen_; }

  // Presents the final screen and restores the terminal; safe to call twice.
  void Close();

 private:
  void CheckBreak();               // a pending Ctrl-Break ends the program
  [[noreturn]] void EndByBreak();  // "^C" and a line end, then ProgramEnd{255}

  ConsoleBackend& backend_;
  Screen screen_;
  std::string previous_line_;  // for Ctrl-D and Ctrl-F in line input
  bool direct_writing_ = true;
  bool bios_scrolling_ = true;
  bool closed_ = false;
  bool input_ended_ = false;
};

}  // namespace tovrin
