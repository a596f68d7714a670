#include "console/console_backend_win32.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <vector>

namespace tovrin {
namespace {

// The most cells one write hands the console: older consoles refuse a
// write of more than 64 KiB.
constexpr int kCellsPerWrite = 8000;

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

}  // namespace tovrin
