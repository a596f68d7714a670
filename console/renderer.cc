#include "console/renderer.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "console/cp437.h"

namespace tovrin {
namespace {

constexpr int kDefaultForeground = 39;
constexpr int kDefaultBackground = 49;

bool IsBlank(std::uint8_t ch) { return Cp437ToUtf8(ch) == " "; }

// The PC orders its colour bits blue, green, red; ANSI red, green, blue.
int AnsiOrder(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

int Foreground(std::uint8_t attr) {
  int pc = attr & 0x0F;
  return (pc >= 8 ? 90 : 30) + AnsiOrder(pc & 7);
}

int Background(std::uint8_t attr) {
  int pc = (attr >> 4) & 0x07;
  return pc == 0 ? kDefaultBackground : 40 + AnsiOrder(pc);
}

// Two cells look the same on the terminal: a blank shows only its background.
bool SameLook(const Cell& a, const Cell& b) {
  bool a_blank = IsBlank(a.ch), b_blank = IsBlank(b.ch);
  if (a_blank != b_blank || Background(a.attr) != Background(b.attr)) return false;
  return a_blank || (a.ch == b.ch && Foreground(a.attr) == Foreground(b.attr));
}

std::string CursorPosition(int column, int row) {
  if (column == 1 && row == 1) return "\x1b[H";
  if (column == 1) return "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

std::string Renderer::Render(const Screen& screen) {
  std::string out;
  if (!known_) Clear(out);
  for (int row = 1; row <= rows_; ++row) RenderRow(screen, row, out);
  int column = std::clamp(screen.window_left() + screen.cursor_x() - 1, 1, columns_);
  int row = std::clamp(screen.window_top() + screen.cursor_y() - 1, 1, rows_);
  if (column != cursor_column_ || row != cursor_row_) MoveTo(column, row, out);
  bytes_rendered_ += out.size();
  return out;
}

void Renderer::SetVisibleSize(int columns, int rows) {
  columns_ = std::clamp(columns, 1, Screen::kColumns);
  rows_ = std::clamp(rows, 1, Screen::kRows);
  Forget();
}

void Renderer::Clear(std::string& out) {
  out += kClearTerminal;
  foreground_ = kDefaultForeground;
  background_ = kDefaultBackground;
  front_.fill(Cell{' ', 0x07});
  cursor_column_ = cursor_row_ = 1;
  known_ = true;
}

void Renderer::RenderRow(const Screen& screen, int row, std::string& out) {
  for (int column = 1; column <= columns_; ++column) {
    const Cell& cell = screen.At(column, row);
    if (SameLook(Front(column, row), cell)) continue;
    if (cursor_row_ != row || cursor_column_ != column) {
      // Writing a short unchanged gap again is cheaper than moving past it.
      bool behind = cursor_row_ == row && cursor_column_ > 0 && cursor_column_ < column;
      if (behind && BridgeCost(screen, cursor_column_, column, row) <
                        static_cast<int>(CursorPosition(column, row).size())) {
        for (int gap = cursor_column_; gap < column; ++gap)
          PutCell(gap, row, screen.At(gap, row), out);
      } else {
        MoveTo(column, row, out);
      }
    }
    PutCell(column, row, cell, out);
  }
}

int Renderer::BridgeCost(const Screen& screen, int from, int to, int row) const {
  int cost = 0;
  for (int column = from; column < to; ++column) {
    const Cell& cell = screen.At(column, row);
    bool blank = IsBlank(cell.ch);
    if (Background(cell.attr) != background_ || (!blank && Foreground(cell.attr) != foreground_)) {
      return INT_MAX;  // a colour change on the way: not worth it
    }
    cost += static_cast<int>(Cp437ToUtf8(cell.ch).size());
  }
  return cost;
}

void Renderer::MoveTo(int column, int row, std::string& out) {
  out += CursorPosition(column, row);
  cursor_column_ = column;
  cursor_row_ = row;
}

void Renderer::PutCell(int column, int row, const Cell& cell, std::string& out) {
  bool blank = IsBlank(cell.ch);
  SetColours(blank ? foreground_ : Foreground(cell.attr), Background(cell.attr), out);
  out += Cp437ToUtf8(cell.ch);
  Front(column, row) = cell;
  // Past the last column the terminal's cursor is not to be trusted.
  cursor_column_ = column < columns_ ? column + 1 : 0;
}

void Renderer::SetColours(int foreground, int background, std::string& out) {
  if (foreground == foreground_ && background == background_) return;
  out += "\x1b[";
  if (foreground != foreground_) out += std::to_string(foreground);
  if (background != background_) {
    if (foreground != foreground_) out += ';';
    out += std::to_string(background);
  }
  out += 'm';
  foreground_ = foreground;
  background_ = background;
}

}  // namespace tovrin
