#include "console/console_backend_win32.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "console/key_events.h"
#include "console/keys.h"
#include "runtime/process.h"

namespace tovrin {
namespace {

// How long a key read waits for the console at a time before it looks at
// the process's interrupt and the window's size again.
constexpr DWORD kWaitMilliseconds = 20;

// The most cells one write hands the console: older consoles refuse a
// write of more than 64 KiB.
constexpr int kCellsPerWrite = 8000;

// The input mode to give back if the process ends without closing the
// console's input: read from the end cleanup, hence plain values.
void* volatile saved_input = nullptr;
DWORD saved_mode = 0;

void GiveConsoleBack() {
  HANDLE input = InterlockedExchangePointer(const_cast<void**>(&saved_input), nullptr);
  if (input != nullptr) SetConsoleMode(input, saved_mode);
}

struct ConsoleColours {
  std::uint16_t own = 0x07;          // what the console writes text in
  std::uint8_t under_cursor = 0x07;  // the cell under the cursor
};

ConsoleColours ColoursOf(HANDLE handle) {
  ConsoleColours colours;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) return colours;
  // The byte of the PC attribute; the rest (grid lines, reverse video) is
  // the console's alone.
  colours.own = info.wAttributes & 0xFF;
  WORD attribute = info.wAttributes;
  DWORD read = 0;
  if (!ReadConsoleOutputAttribute(handle, &attribute, 1, info.dwCursorPosition, &read) ||
      read != 1) {
    attribute = info.wAttributes;
  }
  colours.under_cursor = std::uint8_t(attribute & 0xFF);
  return colours;
}

}  // namespace

bool IsConsoleHandle(void* handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

Win32ScreenOutput::Win32ScreenOutput(void* handle, SmallTerminal small_terminal,
                                     std::string_view program)
    : handle_(handle), view_(small_terminal, program, ColoursOf(handle).own) {
  initial_attribute_ = ColoursOf(handle).under_cursor;
}

bool Win32ScreenOutput::LookAtWindow(TerminalSize& size, int& left, int& top) const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle_, &info)) return false;
  size = {info.srWindow.Right - info.srWindow.Left + 1,
          info.srWindow.Bottom - info.srWindow.Top + 1};
  left = info.srWindow.Left;
  top = info.srWindow.Top;
  return true;
}

void Win32ScreenOutput::TakeSize() {
  if (closed_) return;
  TerminalSize size;
  int left = 0, top = 0;
  // A window that merely scrolled keeps the screen where it was drawn; a
  // window of another size gets it anew at its top left.
  if (!LookAtWindow(size, left, top) || size == view_.size()) return;
  view_.Resize(size);
  left_ = left;
  top_ = top;
  cursor_placed_ = {0, 0};
}

void Win32ScreenOutput::Resized() {
  if (closed_) return;
  const TerminalSize before = view_.size();
  TakeSize();
  if (view_.size() == before) return;
  Write(view_.Redraw());
  PlaceCursor();
}

void Win32ScreenOutput::Present(const Screen& screen) {
  if (closed_) return;
  TakeSize();
  Write(view_.Present(screen));
  PlaceCursor();
  SoundBells();
}

void Win32ScreenOutput::Bell() {
  // A burst of bells sounds as a few.
  bells_ = std::min(bells_ + 1, 3);
}

void Win32ScreenOutput::Close(const Screen& screen) {
  if (closed_) return;
  TakeSize();
  Write(view_.PresentFinal(screen));
  PlaceCursor();
  SoundBells();
  closed_ = true;
}

bool Win32ScreenOutput::ShownOnTerminalOf(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  CONSOLE_SCREEN_BUFFER_INFO info;
  return handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info);
}

void Win32ScreenOutput::Write(const CellPatch& patch) {
  if (patch.empty()) return;
  const int width = patch.width();
  const int rows_per_write = std::max(1, kCellsPerWrite / width);
  std::vector<CHAR_INFO> cells;
  for (int first = patch.top; first <= patch.bottom; first += rows_per_write) {
    const int last = std::min(patch.bottom, first + rows_per_write - 1);
    cells.clear();
    for (int row = first; row <= last; ++row) {
      for (int column = 0; column < width; ++column) {
        const ConsoleCell& cell = patch.cells[std::size_t((row - patch.top) * width + column)];
        CHAR_INFO info = {};
        info.Char.UnicodeChar = wchar_t(cell.glyph);
        info.Attributes = cell.attribute;
        cells.push_back(info);
      }
    }
    SMALL_RECT region = {SHORT(left_ + patch.left - 1), SHORT(top_ + first - 1),
                         SHORT(left_ + patch.right - 1), SHORT(top_ + last - 1)};
    // A console that refuses the cells has nowhere to say so.
    WriteConsoleOutputW(handle_, cells.data(), COORD{SHORT(width), SHORT(last - first + 1)},
                        COORD{0, 0}, &region);
  }
}

void Win32ScreenOutput::PlaceCursor() {
  const CellPosition cursor = view_.cursor();
  if (cursor == cursor_placed_) return;
  cursor_placed_ = cursor;
  SetConsoleCursorPosition(handle_,
                           COORD{SHORT(left_ + cursor.column - 1), SHORT(top_ + cursor.row - 1)});
}

void Win32ScreenOutput::SoundBells() {
  if (bells_ == 0) return;
  // The console sounds a bell it is written and gives it no place.
  const wchar_t bells[] = L"\a\a\a";
  DWORD written = 0;
  WriteConsoleW(handle_, bells, DWORD(bells_), &written, nullptr);
  bells_ = 0;
}

Win32KeyInput::Win32KeyInput(void* handle) : handle_(handle) {
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode) || saved_input != nullptr) return;
  saved_mode = mode;
  saved_input = handle;
  RunAtProcessEnd(GiveConsoleBack);
  // Key events only, Ctrl-C among them: no line editing, no echo, no mouse;
  // resizes reported. Quick edit and insert mode stay as the user set them.
  SetConsoleMode(handle, ENABLE_WINDOW_INPUT);
}

Win32KeyInput::~Win32KeyInput() { Close(); }

int Win32KeyInput::ReadKey() {
  while (true) {
    if (!scan_code_next_ && output_ != nullptr && output_->waiting()) {
      if (DropKeysTypedUnseen()) return kCtrlC;
    } else if (next_ < keys_.size()) {
      const int key = static_cast<std::uint8_t>(keys_[next_++]);
      const bool scan_code = scan_code_next_;
      scan_code_next_ = !scan_code && key == 0;
      if (!scan_code && key == kCtrlC) ctrl_c_ = true;
      return key;
    }
    if (InterruptPending()) return kCtrlC;  // the console sees the break next
    if (closed_ || !Wait()) return -1;
  }
}

bool Win32KeyInput::Wait() {
  const DWORD result = WaitForSingleObject(handle_, kWaitMilliseconds);
  if (result == WAIT_TIMEOUT) {
    // A console need not report a resize: the size is looked at instead.
    if (output_ != nullptr) output_->Resized();
    return true;
  }
  return result == WAIT_OBJECT_0 && TakeEvents();
}

bool Win32KeyInput::TakeEvents(bool* ctrl_c) {
  if (next_ == keys_.size()) {
    keys_.clear();
    next_ = 0;
  }
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(handle_, &waiting)) return false;
    if (waiting == 0) return true;
    INPUT_RECORD records[64];
    DWORD read = 0;
    const DWORD wanted = std::min<DWORD>(waiting, sizeof records / sizeof records[0]);
    if (!ReadConsoleInputW(handle_, records, wanted, &read)) return false;
    if (read == 0) return true;
    for (DWORD i = 0; i < read; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        if (output_ != nullptr) output_->Resized();
        continue;
      }
      if (records[i].EventType != KEY_EVENT) continue;  // mouse, focus, menu
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      const std::string keys =
          PcKeysOf({key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                    char16_t(key.uChar.UnicodeChar), key.dwControlKeyState});
      // A character key gives its byte alone (repeated), never after a 0.
      if (ctrl_c != nullptr && !keys.empty() && keys[0] == kCtrlC) *ctrl_c = true;
      keys_ += keys;
    }
  }
}

bool Win32KeyInput::DropKeysTypedUnseen() {
  // A key without a character comes whole: its 0 and its code.
  bool ctrl_c = false;
  for (std::size_t i = next_; i < keys_.size(); ++i) {
    if (keys_[i] == 0) {
      ++i;
    } else if (keys_[i] == kCtrlC) {
      ctrl_c = true;
      break;
    }
  }
  keys_.clear();
  next_ = 0;
  if (ctrl_c) ctrl_c_ = true;
  return ctrl_c;
}

bool Win32KeyInput::TakeBreak() {
  // A program that reads no keys (the updater) still ends on a Ctrl-C typed
  // while it writes: the keys typed so far are taken without waiting, and
  // the others stay queued for the next key read.
  bool typed_ctrl_c = false;
  if (!closed_ && TakeEvents(&typed_ctrl_c) && typed_ctrl_c) ctrl_c_ = true;
  const bool interrupted = TakeInterrupt();
  if (ctrl_c_) {
    ctrl_c_ = false;
    return true;
  }
  return interrupted;
}

void Win32KeyInput::Close() {
  if (closed_) return;
  closed_ = true;
  if (saved_input == handle_) {
    GiveConsoleBack();
    FlushConsoleInputBuffer(handle_);  // keys typed ahead are not for the shell
  }
}

}  // namespace tovrin
