#pragma once

// The console back end on a terminal: the screen drawn with ANSI sequences
// (see Renderer), the keys read in raw mode (see KeyDecoder), and the
// terminal given back as it was on every way the process can end.

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/key_decoder.h"
#include "console/keys.h"
#include "console/terminal_view.h"

namespace tovrin {

// Raw mode on a terminal for as long as the guard lives: no echo, no line
// editing, Ctrl-C, Ctrl-Z and Ctrl-\ as plain bytes rather than signals,
// Ctrl-S and Ctrl-Q as plain bytes rather than flow control, CR not turned
// into LF. The settings come back when the guard is destroyed or restored,
// and at the process's end however it comes (an end cleanup: see
// ProcessEnds). One guard at a time; restoring twice is harmless. On a
// descriptor that is not a terminal it does nothing.
class RawModeGuard {
 public:
  explicit RawModeGuard(int fd);
  ~RawModeGuard();
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;

  void Restore();
  bool active() const { return active_; }
  // What the terminal's Backspace key sends (its VERASE), 08h when unknown.
  std::uint8_t erase_character() const { return erase_character_; }

 private:
  bool active_ = false;
  std::uint8_t erase_character_ = kPcBackspace;
};

// The size of the terminal on `fd`; 0x0 when it does not say.
TerminalSize TerminalSizeOf(int fd);

// True when `fd` and `other_fd` are both terminals, and the same one.
bool SameTerminal(int fd, int other_fd);

// The screen on a terminal of any size (see TerminalView): each Present
// writes the bytes that bring the terminal up to date with a single
// write(), after a look at the terminal's size; a bell goes out after the
// screen as it is at the next Present, so that it sounds after the text
// written before it. Close leaves the cursor below the screen's contents,
// at the start of a row (see TerminalView::LeaveScreen).
class TerminalScreenOutput : public ScreenOutput {
 public:
  TerminalScreenOutput(int fd, SmallTerminal small_terminal, std::string_view program);
  ~TerminalScreenOutput() override;
  void Present(const Screen& screen) override;
  void Bell() override;
  // A last Present, then the terminal's default colours (which the process's
  // end gives back too, if it comes first).
  void Close(const Screen& screen) override;
  bool ShownOnTerminalOf(int fd) override { return SameTerminal(fd_, fd); }
  bool ClosesOnFreshRow() override { return true; }

  // How black shows (see Renderer): the screen is drawn anew if it has been
  // drawn already.
  void ShowBlack(BlackShownAs black);

  // The terminal was resized (SIGWINCH): draws it anew at its new size.
  void Resized();
  // True while the program must wait for a larger terminal.
  bool waiting() const { return view_.waiting(); }

 private:
  void TakeSize();  // the terminal's size now, redrawn from scratch when it changed

  int fd_;
  TerminalView view_;
  int bells_ = 0;
  bool presented_ = false;
  bool closed_ = false;
};

// Keys from a terminal in raw mode. Ctrl-C is Ctrl-Break: ReadKey gives it
// back as 03h and TakeBreak then reports it once; a SIGINT (see
// ProcessEnds) counts the same. Close restores the terminal's settings
// and drops input that was typed ahead and not read.
class TerminalKeyInput : public KeyInput {
 public:
  // How long after the background query an answer may still reach the
  // shell if the program ends: Close waits that long at most.
  static constexpr std::chrono::milliseconds kAnswerWait{100};

  // `family`: the terminal's, for the keys whose bytes differ among families.
  explicit TerminalKeyInput(int fd, KeyFamily family = KeyFamily::kXterm)
      : fd_(fd), raw_mode_(fd), decoder_(raw_mode_.erase_character(), family) {}
  int ReadKey() override;
  bool TakeBreak() override;
  void Close() override;

  // The screen on the same terminal: its resizes are taken while a key is
  // awaited, and while it waits for a larger terminal keys are held back
  // (all but Ctrl-C, which still breaks).
  void ShareTerminalWith(TerminalScreenOutput* output) { output_ = output; }

  // Asks the terminal for its background colour (see background_choice.h),
  // writing the query to `output_fd`, the output of the same terminal, whose
  // screen this input shares. Nothing waits for the answer: until it comes
  // the screen shows black as `colorfgbg` (COLORFGBG; null when unset) and
  // the sysop's choice make it. The answer comes with the keys and is taken
  // whenever they are read, the colour it reports or, when the terminal
  // tells only its device attributes, `colorfgbg`, deciding how the screen
  // shows black; the screen is drawn anew if that changes it. No answer is
  // ever taken as keys. Close waits for an answer still due, at most until
  // kAnswerWait has passed since the query, so that it does not reach the
  // shell. Nothing is sent without raw mode, where the answer would echo.
  void AskBackground(int output_fd, const char* colorfgbg);

 private:
  // Drops the keys typed while the screen is not shown; true when Ctrl-C
  // was among them.
  bool DropKeysTypedUnseen();
  // Waits for bytes (or for the pause that decides a lone Esc) and feeds
  // them to the decoder; false when the terminal is gone.
  bool Wait();
  // A program that reads no keys (the updater) still ends on a Ctrl-C typed
  // while it writes: the bytes typed so far are read without waiting.
  void LookForTypedBreak();
  // Reads what is there within `timeout` (0: without waiting) and feeds it
  // to the decoder; false when nothing came or the terminal is gone.
  bool ReadTyped(int timeout_ms);
  // Takes the terminal's answer to the background query once it has come.
  void TakeAnswer();

  int fd_;
  TerminalScreenOutput* output_ = nullptr;
  RawModeGuard raw_mode_;
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point last_byte_{};
  bool answer_due_ = false;  // the background query is out, its answer not taken
  std::chrono::steady_clock::time_point asked_{};
  std::string colorfgbg_;
  bool has_colorfgbg_ = false;
  bool scan_code_next_ = false;  // the key after a 0 is a scan code
  bool ctrl_c_ = false;
  bool closed_ = false;
};

}  // namespace tovrin
