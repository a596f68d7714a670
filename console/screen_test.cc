#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tovrin {
namespace {

// A whole screen row as a golden string: `text` padded with `fill` to 80.
std::string Row(std::string_view text, char fill = ' ') {
  std::string row(text);
  row.resize(Screen::kColumns, fill);
  return row;
}

void Put(Screen& screen, std::string_view bytes) {
  for (char c : bytes) screen.PutByte(std::uint8_t(c));
}

// Writes `text` at screen position column, row while the window is whole.
void PutAt(Screen& screen, int column, int row, std::string_view text) {
  ASSERT_TRUE(screen.PlaceCursor(column, row));
  Put(screen, text);
}

TEST(ScreenTest, StartsBlankInItsAttributeWithTheWholeScreenAsWindow) {
  Screen screen(0x1E);
  EXPECT_EQ(screen.RowText(1), Row(""));
  EXPECT_EQ(screen.RowColours(25), Row("", 'E'));
  EXPECT_EQ(screen.At(80, 25), (Cell{' ', 0x1E}));
  EXPECT_EQ(screen.window_left(), 1);
  EXPECT_EQ(screen.window_bottom(), 25);
  EXPECT_EQ(screen.cursor_x(), 1);
  EXPECT_EQ(screen.cursor_y(), 1);
}

TEST(ScreenTest, ControlBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string row1, row2;
    int x, y;
  };
  const Case kCases[] = {
      {"carriage return to column 1", "abc\rX", "Xbc", "", 2, 1},
      {"line feed keeps the column", "ab\ncd", "ab", "  cd", 5, 2},
      {"backspace stops at column 1", "\bab\b\bX", "Xb", "", 2, 1},
      {"bell takes no place", "a\ab", "ab", "", 3, 1},
      {"00h is a blank glyph, not a control", std::string("a\0b", 3), std::string("a\0b", 3), "", 4,
       1},
      {"wrap from column 80", std::string(80, 'w') + "z", std::string(80, 'w'), "z", 2, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    Put(screen, c.bytes);
    EXPECT_EQ(screen.RowText(1), Row(c.row1));
    EXPECT_EQ(screen.RowText(2), Row(c.row2));
    EXPECT_EQ(screen.cursor_x(), c.x);
    EXPECT_EQ(screen.cursor_y(), c.y);
  }
}

TEST(ScreenTest, GlyphsKeepTheAttributeTheyWereWrittenIn) {
  Screen screen;
  Put(screen, "a");
  screen.SetAttribute(0x1C);
  Put(screen, "\xC9\xCD\xBB");
  screen.SetAttribute(0x02);
  Put(screen, std::string("\0z", 2));
  EXPECT_EQ(screen.RowColours(1), Row("7CCC22", '7'));
  EXPECT_EQ(screen.At(2, 1), (Cell{0xC9, 0x1C}));
  EXPECT_EQ(screen.RowUtf8(1), "a╔═╗ z");
}

// The window spans screen columns 11-20, rows 3-5; a frame of marks drawn
// around it beforehand must survive everything that happens inside.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutAt(screen_, 10, 2, "+----------+");
    for (int row = 3; row <= 5; ++row) {
      PutAt(screen_, 10, row, "|");
      PutAt(screen_, 21, row, "|");
    }
    PutAt(screen_, 10, 6, "+----------+");
    ASSERT_TRUE(screen_.SetWindow(11, 3, 20, 5));
  }

  void ExpectFrameKept() {
    EXPECT_EQ(screen_.RowText(2), Row("         +----------+"));
    EXPECT_EQ(screen_.RowText(6), Row("         +----------+"));
    for (int row = 3; row <= 5; ++row) {
      EXPECT_EQ(screen_.At(10, row).ch, '|');
      EXPECT_EQ(screen_.At(21, row).ch, '|');
    }
  }

  Screen screen_;
};

TEST_F(WindowTest, WrapsAndScrollsInsideTheWindowWithTheNewRowInTheCurrentAttribute) {
  Put(screen_, "abcdefghijklmnopqrstuvwxyz012");
  screen_.SetAttribute(0x1E);
  Put(screen_, "3");  // the last cell of the window: the window scrolls at once
  EXPECT_EQ(screen_.RowText(3), Row("         |klmnopqrst|"));
  EXPECT_EQ(screen_.RowText(4), Row("         |uvwxyz0123|"));
  EXPECT_EQ(screen_.RowText(5), Row("         |          |"));
  EXPECT_EQ(screen_.RowColours(4), Row("7777777777777777777E", '7'));
  EXPECT_EQ(screen_.RowColours(5), Row("7777777777EEEEEEEEEE7", '7'));
  EXPECT_EQ(screen_.cursor_x(), 1);
  EXPECT_EQ(screen_.cursor_y(), 3);

  Put(screen_, "X\n");  // a line feed on the bottom row scrolls too
  EXPECT_EQ(screen_.RowText(3), Row("         |uvwxyz0123|"));
  EXPECT_EQ(screen_.RowText(4), Row("         |X         |"));
  EXPECT_EQ(screen_.cursor_x(), 2);
  EXPECT_EQ(screen_.cursor_y(), 3);
  ExpectFrameKept();
}

TEST_F(WindowTest, ClearsOnlyInsideTheWindowInTheCurrentAttribute) {
  Put(screen_, std::string(29, 'x'));
  screen_.SetAttribute(0x4C);
  ASSERT_TRUE(screen_.PlaceCursor(4, 2));
  screen_.ClearToEndOfRow();
  EXPECT_EQ(screen_.RowText(4), Row("         |xxx       |"));
  EXPECT_EQ(screen_.RowColours(4), Row("7777777777777CCCCCCC7", '7'));
  EXPECT_EQ(screen_.cursor_x(), 4);
  EXPECT_EQ(screen_.cursor_y(), 2);

  screen_.SetAttribute(0x1E);
  screen_.ClearWindow();
  for (int row = 3; row <= 5; ++row) {
    EXPECT_EQ(screen_.RowText(row), Row("         |          |"));
    EXPECT_EQ(screen_.RowColours(row), Row("7777777777EEEEEEEEEE7", '7'));
  }
  EXPECT_EQ(screen_.cursor_x(), 1);
  EXPECT_EQ(screen_.cursor_y(), 1);
  ExpectFrameKept();
}

TEST_F(WindowTest, PlaceCursorOutsideTheWindowIsIgnored) {
  ASSERT_TRUE(screen_.PlaceCursor(3, 2));
  struct Case {
    int column, row;
  };
  const Case kOutside[] = {{0, 1}, {1, 0}, {0, 0}, {11, 1}, {1, 4}, {-1, 2}};
  for (const Case& c : kOutside) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
    EXPECT_FALSE(screen_.PlaceCursor(c.column, c.row));
    EXPECT_EQ(screen_.cursor_x(), 3);
    EXPECT_EQ(screen_.cursor_y(), 2);
  }
  EXPECT_TRUE(screen_.PlaceCursor(10, 3));  // the bottom-right corner
  Put(screen_, "Q");
  EXPECT_EQ(screen_.At(20, 4).ch, 'Q');  // the window scrolled right after it
}

TEST(ScreenTest, SetWindowIgnoresEveryInvalidForm) {
  struct Case {
    const char* name;
    int left, top, right, bottom;
  };
  const Case kInvalid[] = {
      {"left 0", 0, 1, 80, 25},
      {"top 0", 1, 0, 80, 25},
      {"right past 80", 1, 1, 81, 25},
      {"bottom past 25", 1, 1, 80, 26},
      {"left after right", 11, 1, 10, 25},
      {"top below bottom", 1, 6, 80, 5},
      {"all negative", -5, -5, -1, -1},
  };
  for (const Case& c : kInvalid) {
    SCOPED_TRACE(c.name);
    Screen screen;
    ASSERT_TRUE(screen.SetWindow(5, 5, 10, 10));
    ASSERT_TRUE(screen.PlaceCursor(2, 3));
    EXPECT_FALSE(screen.SetWindow(c.left, c.top, c.right, c.bottom));
    EXPECT_EQ(screen.window_left(), 5);
    EXPECT_EQ(screen.window_top(), 5);
    EXPECT_EQ(screen.window_right(), 10);
    EXPECT_EQ(screen.window_bottom(), 10);
    EXPECT_EQ(screen.cursor_x(), 2);
    EXPECT_EQ(screen.cursor_y(), 3);
  }

  Screen screen;
  ASSERT_TRUE(screen.PlaceCursor(7, 7));
  EXPECT_TRUE(screen.SetWindow(80, 25, 80, 25));  // a single cell is a window
  EXPECT_EQ(screen.cursor_x(), 1);
  EXPECT_EQ(screen.cursor_y(), 1);
  Put(screen, "ab");  // each character scrolls the one-cell window
  EXPECT_EQ(screen.At(80, 25).ch, ' ');
  EXPECT_EQ(screen.At(79, 25).ch, ' ');
}

}  // namespace
}  // namespace tovrin
