/*
 * Turns the 80x25 text screen into a grid of console cells as large as the window and returns the
 * smallest rectangle that brings the window from the previous grid to the new one. Present and
 * PresentFinal choose between screen and message and place the cursor, Picture builds the grid,
 * and Update compares it with front_ and stores it. Update takes a returned patch as already
 * written, so the caller must write the patches in order and drop none. Resize and Redraw clear
 * known_, which makes the next patch cover the whole window.
 */
#include "console/cell_view.h"

#include <algorithm>
#include <utility>

#include "console/cp437.h"

namespace tovrin {

CellView::CellView(SmallTerminal small_terminal, std::string_view program,
                   std::uint16_t own_attribute)
    : small_terminal_(small_terminal), program_(program), blank_{u' ', own_attribute} {}

int CellView::columns() const { return size_.columns > 0 ? size_.columns : Screen::kColumns; }

int CellView::rows() const { return size_.rows > 0 ? size_.rows : Screen::kRows; }

void CellView::Resize(TerminalSize size) {
  size_ = size;
  // The cell count alone cannot reveal a change of shape: 80x25 and 100x20 both have 2000 cells.
  // Clearing known_ forces a full patch even then.
  known_ = false;
}

std::vector<ConsoleCell> CellView::Picture(const Screen& screen, bool message) const {
  std::vector<ConsoleCell> picture(std::size_t(columns()) * std::size_t(rows()), blank_);
  if (message) {
    // The message is plain ASCII, cut to the window's width.
    const std::string line = TooSmallMessage(program_, size_);
    for (std::size_t i = 0; i < line.size(); ++i) picture[i].glyph = char16_t(line[i]);
    return picture;
  }
  const int shown_columns = std::min(columns(), Screen::kColumns);
  const int shown_rows = std::min(rows(), Screen::kRows);
  for (int row = 1; row <= shown_rows; ++row) {
    for (int column = 1; column <= shown_columns; ++column) {
      const Cell& cell = screen.At(column, row);
      // The blink bit is not shown: on the console it would brighten the
      // background instead.
      picture[std::size_t(row - 1) * std::size_t(columns()) + std::size_t(column - 1)] = {
          char16_t(Cp437Glyph(cell.ch)), std::uint16_t(cell.attr & 0x7F)};
    }
  }
  return picture;
}

CellPatch CellView::Update(std::vector<ConsoleCell> picture) {
  const int width = columns();
  CellPatch patch;
  if (!known_ || front_.size() != picture.size()) {
    patch.left = 1;
    patch.top = 1;
    patch.right = width;
    patch.bottom = rows();
  } else {
    // The bounds start inside out, so the first differing cell sets all four. Changes at (20,7)
    // and (10,5) give columns 10 to 20 and rows 5 to 7: 33 cells for two changes.
    patch.left = width + 1;
    patch.right = 0;
    patch.top = rows() + 1;
    patch.bottom = 0;
    for (int row = 1; row <= rows(); ++row) {
      for (int column = 1; column <= width; ++column) {
        const std::size_t at = std::size_t(row - 1) * std::size_t(width) + std::size_t(column - 1);
        if (front_[at] == picture[at]) continue;
        patch.left = std::min(patch.left, column);
        patch.right = std::max(patch.right, column);
        patch.top = std::min(patch.top, row);
        patch.bottom = std::max(patch.bottom, row);
      }
    }
  }
  if (patch.right >= patch.left) {
    patch.cells.reserve(std::size_t(patch.width()) * std::size_t(patch.height()));
    for (int row = patch.top; row <= patch.bottom; ++row) {
      const auto start = picture.begin() + (row - 1) * width;
      patch.cells.insert(patch.cells.end(), start + (patch.left - 1), start + patch.right);
    }
  } else {
    // Without a difference the bounds are still inside out and width() would be negative; the
    // default patch has width and height 0.
    patch = CellPatch{};
  }
  front_ = std::move(picture);
  known_ = true;
  return patch;
}

CellPatch CellView::Present(const Screen& screen) {
  // Kept even while the message is shown, so that Redraw can bring up the latest screen once the
  // window is large enough.
  last_ = screen;
  if (waiting()) {
    const int message_length = int(TooSmallMessage(program_, size_).size());
    cursor_ = {std::min(message_length + 1, columns()), 1};
    return Update(Picture(screen, true));
  }
  return PresentFinal(screen);
}

CellPatch CellView::Redraw() {
  known_ = false;
  return Present(last_);
}

CellPatch CellView::PresentFinal(const Screen& screen) {
  last_ = screen;
  // Both the window's corner and the cursor count from 1, hence the minus 1: left edge 3 and
  // cursor column 10 give column 12.
  const int column = screen.window_left() + screen.cursor_x() - 1;
  const int row = screen.window_top() + screen.cursor_y() - 1;
  cursor_ = {std::min(column, std::min(columns(), Screen::kColumns)),
             std::min(row, std::min(rows(), Screen::kRows))};
  return Update(Picture(screen, false));
}

}  // namespace tovrin
