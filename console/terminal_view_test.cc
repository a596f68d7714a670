#include "console/terminal_view.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace tovrin {
namespace {

// Just enough of a terminal to read back what the view's bytes show:
// cursor positions, clearing, colours (ignored), UTF-8 glyphs. A glyph
// past the right edge or a position outside the terminal is counted, for
// on a real terminal the first wraps and scrolls and the second is clipped
// into a wrong place.
class TinyTerminal {
 public:
  TinyTerminal(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(rows, std::vector<std::string>(columns, " ")) {}

  void Take(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end;
      } else if ((byte & 0xC0) == 0x80) {
        last_glyph_->push_back(char(byte));  // the rest of a UTF-8 glyph
      } else if (byte >= 0x20) {
        Put(std::string(1, char(byte)));
      }
    }
  }

  std::string Row(int row) const {
    std::string text;
    for (const std::string& cell : cells_[row - 1]) text += cell;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  int column() const { return column_; }
  int row() const { return row_; }
  int misplaced() const { return misplaced_; }

 private:
  void Control(std::string_view params, char final_byte) {
    if (final_byte == 'J') {
      for (auto& row : cells_) row.assign(columns_, " ");
    } else if (final_byte == 'H') {
      const std::size_t semicolon = params.find(';');
      row_ = params.empty() ? 1 : std::stoi(std::string(params.substr(0, semicolon)));
      column_ = semicolon == std::string_view::npos
                    ? 1
                    : std::stoi(std::string(params.substr(semicolon + 1)));
      if (row_ > rows_ || column_ > columns_) ++misplaced_;
    }
  }

  void Put(const std::string& glyph) {
    if (column_ > columns_ || row_ > rows_) {
      ++misplaced_;
      last_glyph_ = &overflow_;
      return;
    }
    last_glyph_ = &cells_[row_ - 1][column_ - 1];
    *last_glyph_ = glyph;
    ++column_;
  }

  int columns_, rows_;
  std::vector<std::vector<std::string>> cells_;
  int column_ = 1, row_ = 1;
  int misplaced_ = 0;
  std::string overflow_;
  std::string* last_glyph_ = &overflow_;
};

void WriteAt(Screen& screen, int column, int row, std::string_view text) {
  screen.PlaceCursor(column, row);
  for (char c : text) screen.PutByte(static_cast<std::uint8_t>(c));
}

// A prompt with a typed answer and the cursor after it, a mark in the top
// right corner and a line on the bottom row.
Screen Dialog() {
  Screen screen;
  WriteAt(screen, 80, 1, "X");
  WriteAt(screen, 1, 2, "\xC9\xCD\xCD\xBB");  // ╔══╗
  WriteAt(screen, 1, 25, "bottom row");
  WriteAt(screen, 4, 7, "Default = C:\\PCB\\CALLER > ABC");
  return screen;
}

void ExpectDialog(const TinyTerminal& terminal, int rows) {
  EXPECT_EQ(terminal.Row(1), std::string(79, ' ') + "X");
  EXPECT_EQ(terminal.Row(2), "╔══╗");
  EXPECT_EQ(terminal.Row(7), "   Default = C:\\PCB\\CALLER > ABC");
  EXPECT_EQ(terminal.Row(25), "bottom row");
  for (int row : {3, 6, 8, 24}) EXPECT_EQ(terminal.Row(row), "") << "row " << row;
  for (int row = 26; row <= rows; ++row) EXPECT_EQ(terminal.Row(row), "") << "row " << row;
  EXPECT_EQ(terminal.column(), 33);
  EXPECT_EQ(terminal.row(), 7);
  EXPECT_EQ(terminal.misplaced(), 0);
}

TEST(TerminalSizeTest, FitsAndTheMessageThatSaysWhatIsNeeded) {
  struct Case {
    TerminalSize size;
    bool fits;
    std::string message;
  };
  const Case kCases[] = {
      {{60, 20}, false, "tovrin-setup needs 80x25 or larger; this terminal is 60x20."},
      {{79, 25}, false, "tovrin-setup needs 80x25 or larger; this terminal is 79x25."},
      {{80, 24}, false, "tovrin-setup needs 80x25 or larger; this terminal is 80x24."},
      {{30, 10}, false, "tovrin-setup needs 80x25 or la"},  // cut: never wraps
      {{80, 25}, true, ""},
      {{132, 50}, true, ""},
      {{0, 0}, true, ""},  // a terminal that does not say: taken as large enough
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
    EXPECT_EQ(c.size.Fits(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(TooSmallMessage("tovrin-setup", c.size), c.message);
    }
  }
}

TEST(TerminalViewTest, AProgramThatWaitsShowsTheMessageUntilTheTerminalIsLargeEnough) {
  TerminalView view(SmallTerminal::kWait, "tovrin-setup");
  const Screen screen = Dialog();

  view.Resize({60, 20});
  TinyTerminal small(60, 20);
  small.Take(view.Present(screen));
  EXPECT_TRUE(view.waiting());
  EXPECT_EQ(small.Row(1), "tovrin-setup needs 80x25 or larger; this terminal is 60x20.");
  for (int row = 2; row <= 20; ++row) EXPECT_EQ(small.Row(row), "") << "row " << row;
  EXPECT_EQ(small.misplaced(), 0);
  EXPECT_EQ(view.Present(screen), "");  // said once is enough

  // Each resize draws the whole screen anew, whatever the terminal showed.
  const TerminalSize kLarger[] = {{80, 25}, {100, 30}, {80, 25}};
  for (TerminalSize size : kLarger) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    view.Resize(size);
    EXPECT_FALSE(view.waiting());
    TinyTerminal terminal(size.columns, size.rows);
    terminal.Take("left over from before");
    terminal.Take(view.Redraw());
    ExpectDialog(terminal, size.rows);
    EXPECT_EQ(view.Present(screen), "");  // and then only what changes
  }

  view.Resize({70, 24});  // smaller again: the message, with the new size
  TinyTerminal shrunk(70, 24);
  shrunk.Take(view.Redraw());
  EXPECT_TRUE(view.waiting());
  EXPECT_EQ(shrunk.Row(1), "tovrin-setup needs 80x25 or larger; this terminal is 70x24.");
  EXPECT_EQ(shrunk.Row(7), "");
}

TEST(TerminalViewTest, AProgramThatNeverWaitsDrawsWhatFits) {
  TerminalView view(SmallTerminal::kDrawWhatFits, "tovrin");
  Screen screen = Dialog();
  screen.PlaceCursor(70, 22);  // outside: kept inside at the nearest cell
  view.Resize({60, 20});
  TinyTerminal terminal(60, 20);
  terminal.Take(view.Present(screen));
  EXPECT_FALSE(view.waiting());
  EXPECT_EQ(terminal.Row(1), "");  // the X stands in column 80
  EXPECT_EQ(terminal.Row(2), "╔══╗");
  EXPECT_EQ(terminal.Row(7), "   Default = C:\\PCB\\CALLER > ABC");
  EXPECT_EQ(terminal.misplaced(), 0);
  EXPECT_EQ(terminal.column(), 60);
  EXPECT_EQ(terminal.row(), 20);

  // Text written into the cut-off part costs nothing and shows nothing.
  WriteAt(screen, 61, 3, "unseen");
  WriteAt(screen, 1, 21, "unseen");
  screen.PlaceCursor(70, 22);
  EXPECT_EQ(view.Present(screen), "");
}

TEST(TerminalViewTest, TheFinalScreenReplacesTheMessage) {
  TerminalView view(SmallTerminal::kWait, "tovrin-setup");
  Screen screen = Dialog();
  view.Resize({60, 20});
  TinyTerminal terminal(60, 20);
  terminal.Take(view.Present(screen));
  WriteAt(screen, 33, 7, "^C");  // broken off while the message showed
  terminal.Take(view.PresentFinal(screen));
  EXPECT_EQ(terminal.Row(1), "");
  EXPECT_EQ(terminal.Row(7), "   Default = C:\\PCB\\CALLER > ABC^C");
  EXPECT_EQ(terminal.misplaced(), 0);
}

}  // namespace
}  // namespace tovrin
