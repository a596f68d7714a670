#pragma once

// The screen on a Windows console: written as cells with the classic
// console calls, CP437 glyphs as UTF-16 and the PC text attribute as the
// console's own (see CellView). Nothing goes out as an escape sequence, for
// a console that is not a terminal emulator (wine's on a Linux terminal
// among them) may count the bytes of a sequence as columns. The console's
// keys are read in console_host_win32.cc and delivered by TerminalKeyInput.
//
// The handle is the console's as GetStdHandle gives it (HANDLE is a
// void*); windows.h stays out of this header.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/cell_view.h"
#include "console/console_host.h"
#include "console/screen.h"

namespace tovrin {

// The screen in the console's visible window. Each Present looks at the
// window's size first and writes the cells that changed in one call; a bell
// sounds after the screen as it is at the next Present.
class Win32ScreenOutput : public TerminalScreen {
 public:
  Win32ScreenOutput(void* handle, SmallTerminal small_terminal, std::string_view program);
  // The attribute of the cell under the cursor when the program started.
  std::uint8_t InitialAttribute() override { return initial_attribute_; }
  void Present(const Screen& screen) override;
  void Bell() override;
  void Close(const Screen& screen) override;
  // True when `fd` writes to the console: a process has one console, so
  // anything written there lands on the screen.
  bool ShownOnTerminalOf(int fd) override;

  // Looks at the window's size again; when it changed, the screen is drawn
  // at the window's top left from the next update on.
  void TakeSize();
  // The console reported a change of its size, or a key read looks again
  // (a console need not report one): draws it anew when it changed.
  void Resized() override;
  bool waiting() const override { return view_.waiting(); }

 private:
  // The visible window's size and where it lies in the screen buffer; false
  // when the console does not tell.
  bool LookAtWindow(TerminalSize& size, int& left, int& top) const;
  void Write(const CellPatch& patch);
  void PlaceCursor();
  void SoundBells();

  void* handle_;
  CellView view_;
  std::uint8_t initial_attribute_ = 0x07;
  int left_ = 0, top_ = 0;  // the window's top-left cell in the buffer
  CellPosition cursor_placed_{0, 0};
  int bells_ = 0;
  bool closed_ = false;
};

}  // namespace tovrin
