#include "console/terminal_view.h"

#include <algorithm>

#include "console/cp437.h"

namespace tovrin {
namespace {

bool Known(TerminalSize size) { return size.columns > 0 && size.rows > 0; }

// A terminal that shows all of the screen but its bottom row.
bool OneRowShort(TerminalSize size) {
  return Known(size) && size.columns >= Screen::kColumns && size.rows == Screen::kRows - 1;
}

// True when the screen's row `row` shows anything: a character, or a
// background colour other than black.
bool RowHoldsSomething(const Screen& screen, int row) {
  for (int column = 1; column <= Screen::kColumns; ++column) {
    const Cell& cell = screen.At(column, row);
    if (Cp437ToUtf8(cell.ch) != " " || (cell.attr & 0x70) != 0) return true;
  }
  return false;
}

int CursorRow(const Screen& screen) { return screen.window_top() + screen.cursor_y() - 1; }

}  // namespace

bool TerminalSize::Fits() const {
  return !Known(*this) || (columns >= Screen::kColumns && rows >= Screen::kRows);
}

bool TerminalSize::Enough() const { return Fits() || OneRowShort(*this); }

std::string TooSmallMessage(std::string_view program, TerminalSize size) {
  std::string line = std::string(program) + " needs " + std::to_string(Screen::kColumns) + "x" +
                     std::to_string(Screen::kRows) + " or larger; this terminal is " +
                     std::to_string(size.columns) + "x" + std::to_string(size.rows) + ".";
  if (size.columns > 0) line.resize(std::min(line.size(), std::size_t(size.columns)));
  return line;
}

TerminalView::TerminalView(SmallTerminal small_terminal, std::string_view program,
                           BlackShownAs black)
    : small_terminal_(small_terminal), program_(program), renderer_(black) {}

void TerminalView::Resize(TerminalSize size) {
  size_ = size;
  if (Known(size)) {
    renderer_.SetVisibleSize(size.columns, size.rows);
  } else {
    renderer_.SetVisibleSize(Screen::kColumns, Screen::kRows);
  }
  message_shown_ = false;
}

int TerminalView::TerminalRows() const { return Known(size_) ? size_.rows : Screen::kRows; }

void TerminalView::ShowRowsFor(const Screen& screen) {
  if (!OneRowShort(size_)) return;
  const bool bottom_row =
      RowHoldsSomething(screen, Screen::kRows) || CursorRow(screen) == Screen::kRows;
  const int first_row = bottom_row ? 2 : 1;
  if (first_row != renderer_.first_row()) {
    renderer_.SetVisibleSize(size_.columns, size_.rows, first_row);
  }
}

std::string TerminalView::Present(const Screen& screen) {
  last_ = screen;
  if (!waiting()) {
    ShowRowsFor(screen);
    return renderer_.Render(screen);
  }
  if (message_shown_) return "";
  message_shown_ = true;
  renderer_.Forget();  // the message covers the screen
  return std::string(kClearTerminal) + TooSmallMessage(program_, size_);
}

std::string TerminalView::Redraw() {
  renderer_.Forget();
  message_shown_ = false;
  return Present(last_);
}

std::string TerminalView::PresentFinal(const Screen& screen) {
  last_ = screen;
  if (message_shown_) renderer_.Forget();
  message_shown_ = false;
  ShowRowsFor(screen);
  return renderer_.Render(screen);
}

std::string TerminalView::LeaveScreen(const Screen& screen) const {
  // In the terminal's rows: the screen's rows shown are first_row on.
  const int shift = renderer_.first_row() - 1;
  int row = 0;
  for (int shown = renderer_.rows(); shown >= 1 && row == 0; --shown) {
    if (RowHoldsSomething(screen, shown + shift)) row = shown;
  }
  row = std::max(row + 1, std::clamp(CursorRow(screen) - shift, 1, renderer_.rows()));
  std::string bytes;
  const int bottom = TerminalRows();
  if (row == 1) {
    bytes = "\x1b[H";
  } else if (row <= bottom) {
    bytes = "\x1b[" + std::to_string(row) + "H";
  } else {  // the screen reaches the terminal's bottom row: one more below it
    bytes = "\x1b[" + std::to_string(bottom) + "H\r\n";
  }
  if (renderer_.black() == BlackShownAs::kPainted) bytes += "\x1b[J";
  return bytes;
}

}  // namespace tovrin
