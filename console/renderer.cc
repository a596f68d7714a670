#include "console/renderer.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "console/cp437.h"

namespace tovrin {
namespace {

constexpr int kDefaultForeground = 39;
constexpr int kDefaultBackground = 49;
constexpr int kBlackBackground = 40;

bool IsBlank(std::uint8_t ch) { return Cp437ToUtf8(ch) == " "; }

// The PC orders its colour bits blue, green, red; ANSI red, green, blue.
int AnsiOrder(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

int Foreground(std::uint8_t attr) {
  int pc = attr & 0x0F;
  return (pc >= 8 ? 90 : 30) + AnsiOrder(pc & 7);
}

// What the renderer remembers of a cell that an erase in the terminal's own
// background left: the blink bit, which the terminal is never shown, marks
// it. The cells of the screen come in without it (see Renderer::Model).
constexpr std::uint8_t kOwnBackground = 0x80;
constexpr Cell kErased{' ', kOwnBackground | 0x07};

int Background(std::uint8_t attr, bool paint_black) {
  if (attr & kOwnBackground) return kDefaultBackground;
  int pc = (attr >> 4) & 0x07;
  if (pc == 0) return paint_black ? kBlackBackground : kDefaultBackground;
  return 40 + AnsiOrder(pc);
}

std::string CursorPosition(int column, int row) {
  if (column == 1 && row == 1) return "\x1b[H";
  if (column == 1) return "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string EraseCharacters(int count) { return "\x1b[" + std::to_string(count) + "X"; }

constexpr std::string_view kEraseToEndOfRow = "\x1b[K";
constexpr std::string_view kEraseToEndOfDisplay = "\x1b[J";
constexpr std::string_view kEraseDisplay = "\x1b[2J";

}  // namespace

int Renderer::Background(std::uint8_t attr) const {
  return tovrin::Background(attr, black_ == BlackShownAs::kPainted);
}

bool Renderer::SameLook(const Cell& a, const Cell& b) const {
  bool a_blank = IsBlank(a.ch), b_blank = IsBlank(b.ch);
  if (a_blank != b_blank || Background(a.attr) != Background(b.attr)) return false;
  return a_blank || (a.ch == b.ch && Foreground(a.attr) == Foreground(b.attr));
}

bool Renderer::BlankOnDefault(const Cell& cell) const {
  return IsBlank(cell.ch) && Background(cell.attr) == kDefaultBackground;
}

Cell Renderer::Model(const Screen& screen, int column, int row) const {
  const Cell& cell = screen.At(column, row + first_row_ - 1);
  return {cell.ch, static_cast<std::uint8_t>(cell.attr & ~kOwnBackground)};
}

std::string Renderer::Render(const Screen& screen) {
  std::string out;
  const bool was_known = known_;
  if (!known_) Clear(out);

  // Cell by cell.
  Renderer best = *this;
  std::string best_bytes;
  best.DrawCells(screen, 1, rows_ + 1, best_bytes);
  best.PlaceCursor(screen, best_bytes);
  auto keep_if_shorter = [&](Renderer& trial, std::string& bytes) {
    if (bytes.size() >= best_bytes.size()) return;
    best = std::move(trial);
    best_bytes = std::move(bytes);
  };

  // The whole screen erased first (just cleared, it is blank already),
  // tried only when the cells that would have to be drawn again, a byte at
  // least each, leave it a chance.
  std::size_t least = kEraseDisplay.size();
  for (int row = 1; was_known && row <= rows_ && least < best_bytes.size(); ++row) {
    for (int column = 1; column <= columns_; ++column) {
      least += !BlankOnDefault(Model(screen, column, row));
    }
  }
  if (was_known && least < best_bytes.size()) {
    Renderer trial = *this;
    std::string bytes;
    trial.EraseDisplay(bytes);
    trial.DrawCells(screen, 1, rows_ + 1, bytes);
    trial.PlaceCursor(screen, bytes);
    keep_if_shorter(trial, bytes);
  }

  // The blank end of the screen erased at once: it starts after the last
  // cell that is not a blank on the terminal's own background (counted in
  // the cells shown, row by row). From the first cell on, the erase of the
  // whole display above does it.
  int tail = columns_ * rows_;
  bool tail_changed = false;
  for (; tail > 0; --tail) {
    const int column = (tail - 1) % columns_ + 1, row = (tail - 1) / columns_ + 1;
    const Cell& cell = Model(screen, column, row);
    if (!BlankOnDefault(cell)) break;
    tail_changed = tail_changed || !SameLook(Front(column, row), cell);
  }
  if (tail_changed && tail > 0) {
    const int column = tail % columns_ + 1, row = tail / columns_ + 1;
    Renderer trial = *this;
    std::string bytes;
    trial.DrawCells(screen, column, row, bytes);
    trial.EraseFrom(screen, column, row, bytes);
    trial.PlaceCursor(screen, bytes);
    keep_if_shorter(trial, bytes);
  }

  *this = std::move(best);
  out += best_bytes;
  bytes_rendered_ += out.size();
  return out;
}

void Renderer::SetVisibleSize(int columns, int rows, int first_row) {
  columns_ = std::clamp(columns, 1, Screen::kColumns);
  rows_ = std::clamp(rows, 1, Screen::kRows);
  first_row_ = std::clamp(first_row, 1, Screen::kRows - rows_ + 1);
  Forget();
}

void Renderer::ShowBlack(BlackShownAs black) {
  black_ = black;
  Forget();
}

void Renderer::Clear(std::string& out) {
  out += kClearTerminal;
  foreground_ = kDefaultForeground;
  background_ = kDefaultBackground;
  front_.fill(kErased);
  cursor_column_ = cursor_row_ = 1;
  known_ = true;
}

void Renderer::DrawCells(const Screen& screen, int stop_column, int stop_row, std::string& out) {
  for (int row = 1; row <= rows_ && row <= stop_row; ++row) {
    const int last_column = row < stop_row ? columns_ : stop_column - 1;
    DrawRow(screen, row, last_column, out);
  }
}

void Renderer::DrawRow(const Screen& screen, int row, int last_column, std::string& out) {
  for (int column = 1; column <= last_column; ++column) {
    const Cell& cell = Model(screen, column, row);
    if (SameLook(Front(column, row), cell)) continue;
    if (IsBlank(cell.ch)) {
      column = DrawBlanks(screen, column, row, last_column, out);
      continue;
    }
    Reach(screen, column, row, out);
    PutCell(column, row, cell, out);
  }
}

int Renderer::DrawBlanks(const Screen& screen, int column, int row, int last_column,
                         std::string& out) {
  const std::uint8_t attr = Model(screen, column, row).attr;
  const int background = Background(attr);
  // The run: the blanks of this background from `column` on, of which the
  // unchanged ones may be written or erased again as they are; it ends at
  // its last changed cell.
  int run_end = column, last_changed = column;
  for (int next = column + 1; next <= last_column; ++next) {
    const Cell& cell = Model(screen, next, row);
    if (!IsBlank(cell.ch) || Background(cell.attr) != background) break;
    run_end = next;
    if (!SameLook(Front(next, row), cell)) last_changed = next;
  }
  // The next cell to draw on this row, reached from wherever the run leaves
  // the cursor: writing leaves it behind the run, erasing where it was.
  int next_changed = 0;
  for (int next = run_end + 1; next <= last_column && next_changed == 0; ++next) {
    if (!SameLook(Front(next, row), Model(screen, next, row))) next_changed = next;
  }

  Reach(screen, column, row, out);
  SetColours(foreground_, background, out);
  const int count = last_changed - column + 1;
  const int moved_on = next_changed == 0 ? 0 : ReachCost(screen, column, next_changed, row);
  const int write_cost =
      count + (next_changed == 0 ? 0 : ReachCost(screen, last_changed + 1, next_changed, row));
  const int erase_cost = static_cast<int>(EraseCharacters(count).size()) + moved_on;
  const bool to_end_of_row = run_end == columns_ && background == kDefaultBackground;
  const int erase_row_cost = static_cast<int>(kEraseToEndOfRow.size());

  if (to_end_of_row && erase_row_cost < write_cost && erase_row_cost <= erase_cost) {
    out += kEraseToEndOfRow;
    last_changed = columns_;
  } else if (erase_cost < write_cost) {
    out += EraseCharacters(count);
  } else {
    for (int at = column; at <= last_changed; ++at) PutCell(at, row, Model(screen, at, row), out);
    return last_changed;
  }
  for (int at = column; at <= last_changed; ++at) Front(at, row) = Model(screen, at, row);
  return last_changed;
}

void Renderer::EraseDisplay(std::string& out) {
  SetColours(foreground_, kDefaultBackground, out);
  out += kEraseDisplay;
  front_.fill(kErased);
  // Terminals differ on whether this takes the cursor home: it is not
  // trusted until the next move.
  cursor_column_ = 0;
}

void Renderer::EraseFrom(const Screen& screen, int column, int row, std::string& out) {
  if (cursor_column_ != column || cursor_row_ != row) MoveTo(column, row, out);
  SetColours(foreground_, kDefaultBackground, out);
  out += kEraseToEndOfDisplay;
  for (int at_row = row; at_row <= rows_; ++at_row) {
    for (int at = at_row == row ? column : 1; at <= columns_; ++at) {
      Front(at, at_row) = Model(screen, at, at_row);
    }
  }
}

void Renderer::PlaceCursor(const Screen& screen, std::string& out) {
  int column = std::clamp(screen.window_left() + screen.cursor_x() - 1, 1, columns_);
  int row = std::clamp(screen.window_top() + screen.cursor_y() - first_row_, 1, rows_);
  if (column != cursor_column_ || row != cursor_row_) MoveTo(column, row, out);
}

void Renderer::Reach(const Screen& screen, int column, int row, std::string& out) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  // Writing a short unchanged gap again is cheaper than moving past it.
  bool behind = cursor_row_ == row && cursor_column_ > 0 && cursor_column_ < column;
  if (behind && BridgeCost(screen, cursor_column_, column, row) <
                    static_cast<int>(CursorPosition(column, row).size())) {
    for (int gap = cursor_column_; gap < column; ++gap)
      PutCell(gap, row, Model(screen, gap, row), out);
  } else {
    MoveTo(column, row, out);
  }
}

int Renderer::ReachCost(const Screen& screen, int from, int to, int row) const {
  const int move = static_cast<int>(CursorPosition(to, row).size());
  if (from == to) return 0;
  return from < to ? std::min(BridgeCost(screen, from, to, row), move) : move;
}

int Renderer::BridgeCost(const Screen& screen, int from, int to, int row) const {
  int cost = 0;
  for (int column = from; column < to; ++column) {
    const Cell& cell = Model(screen, column, row);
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
