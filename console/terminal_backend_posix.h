#pragma once

// The terminal back end's host pieces on POSIX systems: the screen drawn
// with ANSI sequences (see Renderer), raw mode for the keys (which
// TerminalKeyInput delivers, see console_host.h), and the terminal given
// back as it was on every way the process can end.

#include <termios.h>

#include <cstdint>
#include <string_view>

#include "console/backend.h"
#include "console/console_host.h"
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
class TerminalScreenOutput : public TerminalScreen {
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
  void ShowBlack(BlackShownAs black) override;

  // The terminal was resized (SIGWINCH): draws it anew at its new size.
  void Resized() override;
  bool waiting() const override { return view_.waiting(); }

 private:
  void TakeSize();  // the terminal's size now, redrawn from scratch when it changed

  int fd_;
  TerminalView view_;
  int bells_ = 0;
  bool presented_ = false;
  bool closed_ = false;
};

}  // namespace tovrin
