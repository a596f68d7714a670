/*
 * Models a text screen of 80x25 cells that is written to like a PC console. Output goes through a
 * window: the cursor counts from 1 at the window's corner, and wrapping, scrolling and clearing
 * stay inside its edges. Cells are read back by screen position, as raw characters, foreground
 * digits or UTF-8. Changes to window, cursor or cells raise version_, while a rejected position or
 * window leaves everything as it was.
 */
#include "console/screen.h"

#include <stdexcept>

#include "console/cp437.h"
#include "console/keys.h"

namespace tovrin {

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

Screen::Screen(std::uint8_t attribute) : attr_(attribute) { cells_.fill(Cell{kBlank, attribute}); }

const Cell& Screen::At(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) {
    throw std::out_of_range("screen position outside 80x25");
  }
  return cells_[(row - 1) * kColumns + (column - 1)];
}

Cell& Screen::MutableAt(int column, int row) {
  // Goes through At to share its range check; the cast is sound because this method runs on a
  // non-const object.
  return const_cast<Cell&>(static_cast<const Screen&>(*this).At(column, row));
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) text.push_back(char(At(column, row).ch));
  return text;
}

std::string Screen::RowColours(int row) const {
  std::string colours;
  colours.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) {
    colours.push_back(kHexDigits[At(column, row).attr & 0x0F]);
  }
  return colours;
}

std::string Screen::RowUtf8(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) text += Cp437ToUtf8(At(column, row).ch);
  // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool Screen::SetWindow(int left, int top, int right, int bottom) {
  // Everything is checked before the first assignment, so a refused window changes nothing.
  if (left < 1 || left > right || right > kColumns || top < 1 || top > bottom || bottom > kRows) {
    return false;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  x_ = 1;
  y_ = 1;
  ++version_;
  return true;
}

bool Screen::PlaceCursor(int column, int row) {
  // The limits are the window's size: with columns 10 to 70, columns 1 to 61 are accepted.
  if (column < 1 || column > right_ - left_ + 1 || row < 1 || row > bottom_ - top_ + 1) {
    return false;
  }
  x_ = column;
  y_ = row;
  ++version_;
  return true;
}

void Screen::ClearWindow() {
  for (int row = top_; row <= bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) MutableAt(column, row) = {kBlank, attr_};
  }
  x_ = 1;
  y_ = 1;
  ++version_;
}

void Screen::ClearToEndOfRow() {
  const int row = top_ + y_ - 1;
  for (int column = left_ + x_ - 1; column <= right_; ++column) {
    MutableAt(column, row) = {kBlank, attr_};
  }
  ++version_;
}

void Screen::PutByte(std::uint8_t byte) {
  switch (byte) {
    case kEnter:  // carriage return
      x_ = 1;
      break;
    case kLineFeed:
      NewLine();
      break;
    case kPcBackspace:
      // Moves without erasing, and stops at the window's left edge.
      if (x_ > 1) --x_;
      break;
    case kBell:
      return;  // the bell is sounded by the console, the screen is untouched
    default:
      MutableAt(left_ + x_ - 1, top_ + y_ - 1) = {byte, attr_};
      // Wraps as soon as the last column is filled, so a byte in the window's bottom right cell
      // scrolls at once.
      if (++x_ > right_ - left_ + 1) {
        x_ = 1;
        NewLine();
      }
      break;
  }
  ++version_;
}

void Screen::NewLine() {
  if (y_ < bottom_ - top_ + 1) {
    ++y_;
  } else {
    ScrollUp();
  }
}

void Screen::ScrollUp() {
  // Going from the top down, each row is copied before it is overwritten. A window of one row
  // skips the loop and is just blanked.
  for (int row = top_; row < bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) {
      MutableAt(column, row) = At(column, row + 1);
    }
  }
  for (int column = left_; column <= right_; ++column) MutableAt(column, bottom_) = {kBlank, attr_};
}

}  // namespace tovrin
