#pragma once

// The 80x25 text screen as cells of a code-page-437 byte and a PC text
// attribute (background in the high nibble, foreground in the low one), with
// the window, the cursor and the current attribute. Pure: it knows no
// terminal. Screen positions count from 1; the cursor is kept in window
// coordinates, as the programs see it.

#include <array>
#include <cstdint>
#include <string>

namespace tovrin {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // Every cell blank in `attribute`, which is also the current attribute.
  explicit Screen(std::uint8_t attribute = 0x07);

  // Cell at screen column `column`, row `row` (1-based); std::out_of_range
  // outside the 80x25 screen.
  const Cell& At(int column, int row) const;

  // Row `row` as 80 CP437 bytes.
  std::string RowText(int row) const;
  // Row `row` as 80 foreground digits "0"-"9", "A"-"F".
  std::string RowColours(int row) const;
  // Row `row` as UTF-8 (CP437 glyphs), trailing blanks removed.
  std::string RowUtf8(int row) const;

  // Window and cursor, as the console operations leave them.
  int window_left() const { return left_; }
  int window_top() const { return top_; }
  int window_right() const { return right_; }
  int window_bottom() const { return bottom_; }
  int cursor_x() const { return x_; }  // window column
  int cursor_y() const { return y_; }  // window row
  std::uint8_t attribute() const { return attr_; }

  // The operations below are what Console builds on.
  bool SetWindow(int left, int top, int right, int bottom);  // false when ignored
  bool PlaceCursor(int column, int row);                     // window coordinates
  void SetAttribute(std::uint8_t attribute) { attr_ = attribute; }
  void ClearWindow();
  void ClearToEndOfRow();
  // One output byte with its control meaning (0Dh, 0Ah, 08h; 07h takes no
  // place and is the caller's to sound), wrapping and scrolling the window.
  void PutByte(std::uint8_t byte);

  // Bumped on every change, so back ends can skip work when nothing moved.
  std::uint64_t version() const { return version_; }

 private:
  void NewLine();
  void ScrollUp();
  Cell& MutableAt(int column, int row);

  std::array<Cell, kColumns * kRows> cells_;
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
  int x_ = 1, y_ = 1;
  std::uint8_t attr_;
  std::uint64_t version_ = 0;
};

}  // namespace tovrin
