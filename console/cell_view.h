#pragma once

// What a console made of cells shows of the 80x25 screen: the Windows
// console, which is written a rectangle of cells at a time, each cell a
// UTF-16 character and the PC text attribute itself. The rules are
// TerminalView's: at 80x25 or larger the screen sits at the top left of the
// console's visible window and the rest of the window is blank in the
// console's own attribute; smaller, the view either draws what fits or (for
// a program that waits) shows the line that asks for a larger console
// instead. Each update holds the smallest rectangle that covers the cells
// that changed since the one before; the first, and the first after a
// change of size, covers the whole window. Pure: the caller reads the size
// and writes the cells.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/screen.h"
#include "console/terminal_view.h"

namespace tovrin {

struct ConsoleCell {
  char16_t glyph = u' ';
  std::uint16_t attribute = 0x07;
  friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

// Cells to write: columns `left` to `right` and rows `top` to `bottom` of
// the visible window (from 1 at its top-left corner), row by row. Empty
// when nothing changed.
struct CellPatch {
  int left = 1, top = 1, right = 0, bottom = 0;
  std::vector<ConsoleCell> cells;

  bool empty() const { return cells.empty(); }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// A position in the visible window, from 1 at its top-left corner.
struct CellPosition {
  int column = 1;
  int row = 1;
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

class CellView {
 public:
  // `own_attribute`: the console's own colours, for what lies outside the
  // screen and for the message.
  CellView(SmallTerminal small_terminal, std::string_view program, std::uint16_t own_attribute);

  // The visible window now has `size` (0x0: unknown, taken as 80x25): what
  // it shows is unknown from here on.
  void Resize(TerminalSize size);
  // The cells that bring the window up to date with `screen`, or that show
  // the message instead while waiting.
  CellPatch Present(const Screen& screen);
  // The whole window anew from the last screen presented.
  CellPatch Redraw();
  // The last presentation: the screen as far as it fits, the message or
  // not, since the program ends here.
  CellPatch PresentFinal(const Screen& screen);

  // Where the console's cursor belongs after the last update: the screen's
  // cursor (kept inside the window), or the end of the message.
  CellPosition cursor() const { return cursor_; }
  bool waiting() const { return small_terminal_ == SmallTerminal::kWait && !size_.Fits(); }
  TerminalSize size() const { return size_; }

 private:
  // What the window should show: the screen, or the message.
  std::vector<ConsoleCell> Picture(const Screen& screen, bool message) const;
  // The rectangle where `picture` differs from what the window shows, which
  // then shows `picture`.
  CellPatch Update(std::vector<ConsoleCell> picture);
  int columns() const;
  int rows() const;

  SmallTerminal small_terminal_;
  std::string program_;
  ConsoleCell blank_;
  TerminalSize size_;
  Screen last_;
  std::vector<ConsoleCell> front_;  // what the window shows, row by row
  bool known_ = false;
  CellPosition cursor_;
};

}  // namespace tovrin
