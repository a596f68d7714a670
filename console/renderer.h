#pragma once

// Keeps a terminal in step with the screen model. The renderer remembers
// what the terminal shows (the front cells, the terminal's cursor and its
// current colours) and, given the screen model, returns the bytes that bring
// the terminal up to date: only the cells that changed, a cursor move only
// where a run of changed cells does not follow on from the last one, a
// colour change only where the colour changes, and the cursor put where the
// model has it. Runs of blanks go out as erase sequences where those are
// shorter: erase characters (ECH) in any background, erase to the end of the
// row (EL) or of the screen (ED) and erase the whole screen in the
// terminal's own background only, for those reach past the 80x25 cells on a
// larger terminal. An erase fills in the current background colour, which is
// set to that of the blanks first. Pure: the caller writes the bytes.
//
// Colours: the PC foreground colours map to the 16 ANSI colours (bright ones
// as 90-97); backgrounds 1-7 map to 40-47. Background 0, black, is left to
// the terminal's own background, so that a dark terminal keeps its look, or
// painted black (40) where the terminal's own background is light, so that
// every colour reads as it does on the PC's black. The blink bit is not
// shown. Glyphs go out as UTF-8.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace tovrin {

// Default colours, cursor home, the whole terminal blank: how a terminal
// whose contents are unknown is made known. The reset comes first, for a
// terminal clears in its current background colour.
inline constexpr std::string_view kClearTerminal = "\x1b[0m\x1b[H\x1b[2J";

// How the PC's black background reaches the terminal.
enum class BlackShownAs {
  kTerminalsOwn,  // no background code: the terminal's own (dark) background
  kPainted,       // SGR 40 with every colour, for a terminal with a light background
};

class Renderer {
 public:
  explicit Renderer(BlackShownAs black = BlackShownAs::kTerminalsOwn) : black_(black) {}

  // The bytes that bring the terminal from what it shows to `screen`. The
  // first call (or the first after Forget) clears the terminal's screen with
  // its default colours and then draws what is not blank. Of three ways to
  // the same picture, the fewest bytes go out: the changed cells alone, the
  // whole screen erased and what is not blank drawn on it, or the changed
  // cells up to a blank end of the screen and that end erased at once.
  std::string Render(const Screen& screen);

  // The terminal's contents are unknown again (another program wrote there,
  // or it was resized).
  void Forget() { known_ = false; }

  // How much of the screen the terminal shows: `columns` x `rows` cells
  // (80x25 at most; 80x25 at first) from the left edge of the screen's row
  // `first_row`, shown at the terminal's top left. Cells outside are not
  // drawn and the cursor is kept inside. Forgets the terminal's contents.
  void SetVisibleSize(int columns, int rows, int first_row = 1);
  int first_row() const { return first_row_; }
  int rows() const { return rows_; }

  // Changes how black shows; forgets the terminal's contents.
  void ShowBlack(BlackShownAs black);
  BlackShownAs black() const { return black_; }

  // Bytes returned by all calls of Render so far.
  std::size_t bytes_rendered() const { return bytes_rendered_; }

 private:
  static constexpr int kCells = Screen::kColumns * Screen::kRows;
  static constexpr int kNoColour = -1;

  // The SGR background code of an attribute, as this terminal shows it.
  int Background(std::uint8_t attr) const;
  // Two cells look the same on the terminal: a blank shows only its background.
  bool SameLook(const Cell& a, const Cell& b) const;
  // A blank on the terminal's own background: what an erase of the display
  // or of the end of a row leaves.
  bool BlankOnDefault(const Cell& cell) const;
  // The screen's cell shown at the terminal's `column`, `row`, blink bit off.
  Cell Model(const Screen& screen, int column, int row) const;

  void Clear(std::string& out);
  // Draws the cells that changed, row by row, up to and without the cell at
  // column `stop_column` of row `stop_row`.
  void DrawCells(const Screen& screen, int stop_column, int stop_row, std::string& out);
  void DrawRow(const Screen& screen, int row, int last_column, std::string& out);
  // The changed blank at `column` and the blanks of its background after
  // it, written or erased, whichever is shorter; returns the last column
  // dealt with.
  int DrawBlanks(const Screen& screen, int column, int row, int last_column, std::string& out);
  // Erases the whole terminal in its own background / from the cell at
  // `column`, `row` to its end.
  void EraseDisplay(std::string& out);
  void EraseFrom(const Screen& screen, int column, int row, std::string& out);
  void PlaceCursor(const Screen& screen, std::string& out);
  // Gets the terminal's cursor to `column` of `row`, by a move or by
  // writing a short unchanged gap again.
  void Reach(const Screen& screen, int column, int row, std::string& out);
  void MoveTo(int column, int row, std::string& out);
  void PutCell(int column, int row, const Cell& cell, std::string& out);
  void SetColours(int foreground, int background, std::string& out);
  // What a gap of unchanged cells costs to write again instead of moving.
  int BridgeCost(const Screen& screen, int from, int to, int row) const;
  // What getting from `from` to `to` on `row` costs, written or moved.
  int ReachCost(const Screen& screen, int from, int to, int row) const;

  Cell& Front(int column, int row) { return front_[(row - 1) * Screen::kColumns + column - 1]; }

  std::array<Cell, kCells> front_{};
  bool known_ = false;
  BlackShownAs black_;
  int columns_ = Screen::kColumns, rows_ = Screen::kRows;  // the part shown
  int first_row_ = 1;
  // The terminal's cursor; column 0 when unknown (after the last column of
  // a row the terminal may or may not have wrapped).
  int cursor_column_ = 0, cursor_row_ = 0;
  // The terminal's current SGR colour parameters.
  int foreground_ = kNoColour, background_ = kNoColour;
  std::size_t bytes_rendered_ = 0;
};

}  // namespace tovrin
