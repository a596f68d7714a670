/*
 * Drives CellView with hand-made and random screens and applies the returned patches to
 * CellWindow, a model of a console that remembers its cells between patches. Because the model
 * keeps old contents, a changed cell that the view leaves out stays stale and shows up when
 * ExpectShows compares the model with the screen. A test that resizes the view also needs a new
 * CellWindow of the new size, since the model's size is fixed.
 */
#include "console/cell_view.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/screen.h"

namespace tovrin {
namespace {

constexpr std::uint16_t kOwn = 0x1F;  // the console's own colours: white on blue

// A console window of cells that takes the view's patches, and tells what
// it shows.
class CellWindow {
 public:
  CellWindow(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(std::size_t(columns * rows), kUnwritten) {}

  // No presented cell can equal this one: the view masks screen attributes with 7Fh, and the
  // blanks and the message use kOwn. A cell that no patch has reached therefore fails the
  // comparison.
  static constexpr ConsoleCell kUnwritten = {u'?', 0xFF};

  // Checks the bounds and the cell count before writing, so that a wrong patch is reported instead
  // of indexing outside cells_. A failed ASSERT leaves only this function; the calling test runs
  // on.
  void Take(const CellPatch& patch) {
    if (patch.empty()) return;
    ASSERT_GE(patch.left, 1);
    ASSERT_GE(patch.top, 1);
    ASSERT_LE(patch.right, columns_);
    ASSERT_LE(patch.bottom, rows_);
    ASSERT_EQ(patch.cells.size(), std::size_t(patch.width() * patch.height()));
    std::size_t next = 0;
    for (int row = patch.top; row <= patch.bottom; ++row) {
      for (int column = patch.left; column <= patch.right; ++column) {
        At(column, row) = patch.cells[next++];
      }
    }
  }
  // Takes positions from 1 and does not check them. The reference lets Take write through it.
  ConsoleCell& At(int column, int row) {
    return cells_[std::size_t((row - 1) * columns_ + column - 1)];
  }
  // Row `row` as CP437 bytes (the glyphs turned back), '?' for none.
  std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= columns_; ++column) {
      const int byte = Cp437FromCodePoint(At(column, row).glyph);
      text.push_back(byte < 0 ? '?' : char(byte));
    }
    return text;
  }

 private:
  int columns_, rows_;
  std::vector<ConsoleCell> cells_;
};

// The position is relative to the screen's current window. The attribute stays set afterwards and
// the cursor is left where the text ends, which the cursor expectations below rely on.
void WriteAt(Screen& screen, int column, int row, std::uint8_t attribute, std::string_view text) {
  screen.PlaceCursor(column, row);
  screen.SetAttribute(attribute);
  for (char c : text) screen.PutByte(std::uint8_t(c));
}

// True when `window` shows `screen` at its top left, as far as it fits.
void ExpectShows(CellWindow& window, const Screen& screen, int columns, int rows) {
  // Only the part common to window and screen is compared. Cells beyond column 80 or row 25 need
  // checks of their own, as in the test of the larger window.
  for (int row = 1; row <= std::min(rows, Screen::kRows); ++row) {
    for (int column = 1; column <= std::min(columns, Screen::kColumns); ++column) {
      const Cell& cell = screen.At(column, row);
      const ConsoleCell shown = window.At(column, row);
      ASSERT_EQ(shown.glyph, char16_t(Cp437Glyph(cell.ch))) << column << "," << row;
      ASSERT_EQ(shown.attribute, cell.attr & 0x7F) << column << "," << row;
    }
  }
}

TEST(CellViewTest, FirstUpdateCoversTheWindowThenOnlyWhatChanged) {
  CellView view(SmallTerminal::kWait, "tovrin-setup", kOwn);
  view.Resize({80, 25});
  CellWindow window(80, 25);
  Screen screen(0x07);
  WriteAt(screen, 1, 1, 0x1B, "\xC9\xCD\xBB");  // ╔═╗ in light cyan on blue
  WriteAt(screen, 79, 25, 0x0E, "x");
  screen.PlaceCursor(5, 3);

  CellPatch first = view.Present(screen);
  EXPECT_EQ((std::vector<int>{first.left, first.top, first.right, first.bottom}),
            (std::vector<int>{1, 1, 80, 25}));
  window.Take(first);
  ExpectShows(window, screen, 80, 25);
  EXPECT_EQ(window.At(1, 1).glyph, u'╔');
  EXPECT_EQ(window.At(1, 1).attribute, 0x1B);
  EXPECT_EQ(view.cursor(), (CellPosition{5, 3}));

  // The same screen again gives the same picture, so there is nothing to write.
  EXPECT_TRUE(view.Present(screen).empty());

  // The lower right change is written first, to show that the rectangle depends on positions and
  // not on the order of writing. "B" comes last and leaves the cursor at column 11 of row 5.
  WriteAt(screen, 20, 7, 0x0C, "A");
  WriteAt(screen, 10, 5, 0x0C, "B");
  CellPatch change = view.Present(screen);
  EXPECT_EQ((std::vector<int>{change.left, change.top, change.right, change.bottom}),
            (std::vector<int>{10, 5, 20, 7}));
  window.Take(change);
  ExpectShows(window, screen, 80, 25);
  EXPECT_EQ(view.cursor(), (CellPosition{11, 5}));
}

TEST(CellViewTest, TheWindowShowsEveryScreenItIsGiven) {
  // Random changes, presented after each few: the window always ends up
  // showing the screen, whatever the view left out as unchanged.
  std::mt19937 random(19);
  // One size equal to the screen, one larger and one smaller, so that the row offsets are tested
  // with a width other than 80 too.
  for (TerminalSize size : {TerminalSize{80, 25}, TerminalSize{120, 40}, TerminalSize{50, 12}}) {
    SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows);
    CellView view(SmallTerminal::kDrawWhatFits, "tovrin", kOwn);
    view.Resize(size);
    CellWindow window(size.columns, size.rows);
    Screen screen(0x07);
    for (int step = 0; step < 200; ++step) {
      for (int i = std::uniform_int_distribution(1, 6)(random); i > 0; --i) {
        // The compiler chooses the order in which these arguments draw from `random`, so another
        // build may see other screens despite the fixed seed.
        WriteAt(screen, std::uniform_int_distribution(1, 80)(random),
                std::uniform_int_distribution(1, 25)(random),
                std::uint8_t(std::uniform_int_distribution(0, 255)(random)),
                std::string(1, char(std::uniform_int_distribution(0, 255)(random))));
      }
      // Steps 49, 99, 149 and 199 clear the screen, which mixes large changes in with the small
      // ones.
      if (step % 50 == 49) screen.ClearWindow();
      window.Take(view.Present(screen));
      ExpectShows(window, screen, size.columns, size.rows);
    }
  }
}

TEST(CellViewTest, ALargerWindowIsBlankInItsOwnColoursAroundTheScreen) {
  CellView view(SmallTerminal::kWait, "tovrin-setup", kOwn);
  view.Resize({100, 30});
  CellWindow window(100, 30);
  Screen screen(0x07);
  WriteAt(screen, 1, 1, 0x0F, std::string(80, '\xCD'));
  window.Take(view.Present(screen));
  ExpectShows(window, screen, 100, 30);
  // Just right of the screen, the window's top right corner, just below the screen, and the bottom
  // right corner. The screen's own attribute is 07h, so a blank taken from the screen would not
  // pass for one in kOwn.
  for (auto [column, row] : {std::pair{81, 1}, {100, 1}, {1, 26}, {100, 30}}) {
    EXPECT_EQ(window.At(column, row), (ConsoleCell{u' ', kOwn})) << column << "," << row;
  }
}

TEST(CellViewTest, ABlinkingAttributeShowsWithoutItsBlink) {
  CellView view(SmallTerminal::kDrawWhatFits, "tovrin", kOwn);
  view.Resize({80, 25});
  CellWindow window(80, 25);
  Screen screen(0x07);
  WriteAt(screen, 3, 3, 0x9E, "*");  // blinking yellow on blue
  window.Take(view.Present(screen));
  // 9Eh without its top bit, 80h, is 1Eh; the background stays blue.
  EXPECT_EQ(window.At(3, 3).attribute, 0x1E);
}

TEST(CellViewTest, ASmallerWindowShowsWhatFitsWithTheCursorInside) {
  CellView view(SmallTerminal::kDrawWhatFits, "tovrin", kOwn);
  view.Resize({60, 20});
  EXPECT_FALSE(view.waiting());
  CellWindow window(60, 20);
  Screen screen(0x07);
  WriteAt(screen, 55, 18, 0x0A, "cut at the edge");
  WriteAt(screen, 1, 24, 0x0A, "below the window");
  screen.PlaceCursor(75, 23);
  window.Take(view.Present(screen));
  ExpectShows(window, screen, 60, 20);
  // The text starts at column 55, offset 54 in the string, so columns 55 to 60 hold its first six
  // characters.
  EXPECT_EQ(window.Row(18).substr(54), "cut at");
  // The cursor at (75,23) lies outside on both axes and is held to the last column and row.
  EXPECT_EQ(view.cursor(), (CellPosition{60, 20}));
}

TEST(CellViewTest, AWaitingProgramShowsTheMessageUntilTheWindowIsLargeEnough) {
  CellView view(SmallTerminal::kWait, "tovrin-setup", kOwn);
  view.Resize({60, 20});
  EXPECT_TRUE(view.waiting());
  CellWindow window(60, 20);
  Screen screen(0x07);
  WriteAt(screen, 4, 7, 0x0A, "Default = ");
  window.Take(view.Present(screen));
  const std::string message = "tovrin-setup needs 80x25 or larger; this terminal is 60x20.";
  ASSERT_EQ(message.size(), 59u);
  EXPECT_EQ(window.Row(1), message + " ");
  for (int row = 2; row <= 20; ++row) EXPECT_EQ(window.Row(row), std::string(60, ' '));
  EXPECT_EQ(window.At(1, 1).attribute, kOwn);
  // The place after 59 characters is column 60, which just fits. One column less and the cursor
  // would be held on the last character.
  EXPECT_EQ(view.cursor(), (CellPosition{60, 1}));

  WriteAt(screen, 14, 7, 0x0F, "C:\\PCB\\CALLER");
  // The screen did change, but the picture compared is the message, which did not. The view still
  // stores this screen, and the Redraw below depends on that.
  EXPECT_TRUE(view.Present(screen).empty());  // the message stays

  // A console that cannot be made large enough: the message cut to it.
  view.Resize({30, 20});
  CellWindow narrow(30, 20);
  narrow.Take(view.Present(screen));
  // The message now names 30x20 instead of 60x20, but the size comes after the cut, so the first
  // 30 characters are the same.
  EXPECT_EQ(narrow.Row(1), message.substr(0, 30));

  view.Resize({80, 25});
  EXPECT_FALSE(view.waiting());
  CellWindow large(80, 25);
  large.Take(view.Redraw());
  ExpectShows(large, screen, 80, 25);
  // Column 4 is offset 3. The 10 characters of "Default = " and the 13 of the path, written while
  // the message was up, make 23.
  EXPECT_EQ(large.Row(7).substr(3, 23), "Default = C:\\PCB\\CALLER");
}

TEST(CellViewTest, TheFinalPresentationShowsTheScreenEvenWhileWaiting) {
  CellView view(SmallTerminal::kWait, "tovrin-setup", kOwn);
  view.Resize({60, 20});
  CellWindow window(60, 20);
  Screen screen(0x07);
  window.Take(view.Present(screen));
  WriteAt(screen, 1, 1, 0x0C, "Runtime error");
  // This patch is worked out against the message on display, so it must also blank the rest of the
  // message after "Runtime error".
  window.Take(view.PresentFinal(screen));
  ExpectShows(window, screen, 60, 20);
  EXPECT_EQ(view.cursor(), (CellPosition{14, 1}));
}

TEST(CellViewTest, TheCursorIsPlacedInScreenPositionsThroughTheWindow) {
  CellView view(SmallTerminal::kDrawWhatFits, "tovrin", kOwn);
  view.Resize({0, 0});  // a console that does not tell: taken as 80x25
  Screen screen(0x07);
  ASSERT_TRUE(screen.SetWindow(3, 4, 78, 21));
  screen.PlaceCursor(10, 2);
  CellPatch patch = view.Present(screen);
  EXPECT_EQ((std::vector<int>{patch.right, patch.bottom}), (std::vector<int>{80, 25}));
  // The cursor was placed relative to the screen's window, whose corner is (3,4): 3 + 10 - 1 = 12
  // and 4 + 2 - 1 = 5.
  EXPECT_EQ(view.cursor(), (CellPosition{12, 5}));
}

}  // namespace
}  // namespace tovrin
