#pragma once

// The console back end on a Windows console: the screen written as cells
// with the classic console calls, CP437 glyphs as UTF-16 and the PC text
// attribute as the console's own (see CellView), and the keys read as the
// console's key events, which carry the PC's scan codes already (see
// PcKeysOf). Nothing goes out as an escape sequence, for a console that is
// not a terminal emulator (wine's on a Linux terminal among them) may count
// the bytes of a sequence as columns.
//
// Ctrl-C and Ctrl-Break: with the console's processed input off, Ctrl-C is
// a key like the others, given back as 03h, and TakeBreak then reports it
// once; Ctrl-Break, and Ctrl-C on a console that signals it anyway (wine's
// does), reach the process's interrupt (see ProcessEnds), which a key read
// looks at between waits of a few milliseconds.
//
// The handles are the console's as GetStdHandle gives them (HANDLE is a
// void*); windows.h stays out of this header.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/cell_view.h"
#include "console/screen.h"

namespace tovrin {

// True when `handle` is a console's input or screen buffer; a file, a pipe
// and the NUL device are not (though the C library takes NUL for a
// terminal).
bool IsConsoleHandle(void* handle);

// The screen in the console's visible window. Each Present looks at the
// window's size first and writes the cells that changed in one call; a bell
// sounds after the screen as it is at the next Present.
class Win32ScreenOutput : public ScreenOutput {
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

  // Looks at the window's size again and, when it changed, draws it anew;
  // the key input calls it while it waits, since a console need not report
  // a resize.
  void TakeSize();
  // The console reported a change of its size.
  void Resized();
  bool waiting() const { return view_.waiting(); }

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

// Keys from the console's input. Close gives back the input mode the
// console had and drops the keys typed ahead and not read; the process's
// end gives the mode back too, if it comes first.
class Win32KeyInput : public KeyInput {
 public:
  explicit Win32KeyInput(void* handle);
  ~Win32KeyInput() override;
  int ReadKey() override;
  bool TakeBreak() override;
  void Close() override;

  // The screen on the same console: its size is looked at while a key is
  // awaited, and while it waits for a larger window keys are held back (all
  // but Ctrl-C, which still breaks).
  void ShareConsoleWith(Win32ScreenOutput* output) { output_ = output; }

 private:
  // Waits a few milliseconds for the console's events and takes them; false
  // when the console is gone.
  bool Wait();
  // Takes the events that are waiting, without waiting for more, and
  // tells in `ctrl_c` whether Ctrl-C was among their keys; false when the
  // console is gone.
  bool TakeEvents(bool* ctrl_c = nullptr);
  // Drops the keys typed while the screen is not shown; true when Ctrl-C
  // was among them.
  bool DropKeysTypedUnseen();

  void* handle_;
  Win32ScreenOutput* output_ = nullptr;
  std::string keys_;  // taken from the console and not yet read
  std::size_t next_ = 0;
  bool scan_code_next_ = false;  // the key after a 0 is a scan code
  bool ctrl_c_ = false;
  bool closed_ = false;
};

}  // namespace tovrin
