#include "console/terminal_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/screen.h"

namespace tovrin {
namespace {

// Just enough of a terminal to read back what the view's bytes show:
// cursor positions, colours (SGR foreground and background codes), erasing
// of the display, of the row and of characters (filled in the current
// background, as terminals do), UTF-8 glyphs. A glyph past the right edge
// or a position outside the terminal is counted, for on a real terminal the
// first wraps and scrolls and the second is clipped into a wrong place.
class TinyTerminal {
 public:
  struct Glyph {
    std::string text = " ";
    int foreground = 39, background = 49;
  };

  TinyTerminal(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(rows, std::vector<Glyph>(columns)) {}

  void Take(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end;
      } else if ((byte & 0xC0) == 0x80) {
        last_glyph_->text.push_back(char(byte));  // the rest of a UTF-8 glyph
      } else if (byte >= 0x20) {
        Put(std::string(1, char(byte)));
      }
    }
  }

  std::string Row(int row) const {
    std::string text;
    for (const Glyph& cell : cells_[row - 1]) text += cell.text;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  const Glyph& At(int column, int row) const { return cells_[row - 1][column - 1]; }
  int column() const { return column_; }
  int row() const { return row_; }
  int misplaced() const { return misplaced_; }

 private:
  static std::vector<int> Numbers(std::string_view params) {
    std::vector<int> numbers;
    std::size_t at = 0;
    do {
      const std::size_t semicolon = std::min(params.find(';', at), params.size());
      const std::string_view number = params.substr(at, semicolon - at);
      numbers.push_back(number.empty() ? 0 : std::stoi(std::string(number)));
      at = semicolon + 1;
    } while (at <= params.size());
    return numbers;
  }

  void Control(std::string_view params, char final_byte) {
    const std::vector<int> numbers = Numbers(params);
    switch (final_byte) {
      case 'H':
        row_ = std::max(numbers[0], 1);
        column_ = numbers.size() > 1 ? std::max(numbers[1], 1) : 1;
        if (row_ > rows_ || column_ > columns_) ++misplaced_;
        break;
      case 'm':
        for (int n : numbers) {
          if (n == 0) {
            foreground_ = 39;
            background_ = 49;
          }
          if ((n >= 30 && n <= 39) || (n >= 90 && n <= 97)) foreground_ = n;
          if (n >= 40 && n <= 49) background_ = n;
        }
        break;
      case 'J':  // 0: from the cursor on, 2: all
        for (int row = 1; row <= rows_; ++row) {
          if (numbers[0] == 2 || row > row_) Erase(1, row, columns_);
        }
        if (numbers[0] == 0) Erase(column_, row_, columns_ - column_ + 1);
        break;
      case 'K':
        Erase(column_, row_, columns_ - column_ + 1);
        break;
      case 'X':
        Erase(column_, row_, std::max(numbers[0], 1));
        break;
      default:
        ADD_FAILURE() << "unknown control " << final_byte;
    }
  }

  void Erase(int column, int row, int count) {
    if (row > rows_) return;
    for (int at = column; at < column + count && at <= columns_; ++at) {
      cells_[row - 1][at - 1] = Glyph{" ", foreground_, background_};
    }
  }

  void Put(const std::string& glyph) {
    if (column_ > columns_ || row_ > rows_) {
      ++misplaced_;
      last_glyph_ = &overflow_;
      return;
    }
    last_glyph_ = &cells_[row_ - 1][column_ - 1];
    *last_glyph_ = Glyph{glyph, foreground_, background_};
    ++column_;
  }

  int columns_, rows_;
  std::vector<std::vector<Glyph>> cells_;
  int column_ = 1, row_ = 1;
  int foreground_ = 39, background_ = 49;
  int misplaced_ = 0;
  Glyph overflow_;
  Glyph* last_glyph_ = &overflow_;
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

// The SGR codes that show a PC attribute: its foreground, and its
// background with black as the terminal's own or painted.
int AnsiForeground(std::uint8_t attr) {
  constexpr int kCodes[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  return kCodes[attr & 0x0F];
}
int AnsiBackground(std::uint8_t attr, BlackShownAs black = BlackShownAs::kTerminalsOwn) {
  constexpr int kCodes[8] = {49, 44, 42, 46, 41, 45, 43, 47};
  const int pc = (attr >> 4) & 0x07;
  return pc == 0 && black == BlackShownAs::kPainted ? 40 : kCodes[pc];
}

// The cells of `terminal` that do not show what `screen` holds (the part
// that fits, from the screen's row `first_row` on; the terminal's cells
// beyond the screen must stay blank in its own background), one line each,
// and where the cursor stands if wrong.
std::string Differences(const TinyTerminal& terminal, const Screen& screen, TerminalSize size,
                        int first_row = 1, BlackShownAs black = BlackShownAs::kTerminalsOwn) {
  std::string differences;
  const int shift = first_row - 1;
  for (int row = 1; row <= size.rows; ++row) {
    for (int column = 1; column <= size.columns; ++column) {
      const TinyTerminal::Glyph& shown = terminal.At(column, row);
      Cell cell{' ', 0x07};
      int background = 49;
      if (column <= Screen::kColumns && row + shift <= Screen::kRows) {
        cell = screen.At(column, row + shift);
        background = AnsiBackground(cell.attr, black);
      }
      const bool blank = Cp437ToUtf8(cell.ch) == " ";
      if (shown.text != Cp437ToUtf8(cell.ch) || shown.background != background ||
          (!blank && shown.foreground != AnsiForeground(cell.attr))) {
        differences += std::to_string(column) + "," + std::to_string(row) + ": '" + shown.text +
                       "' " + std::to_string(shown.foreground) + "/" +
                       std::to_string(shown.background) + "\n";
      }
    }
  }
  const int column = std::min(screen.window_left() + screen.cursor_x() - 1, size.columns);
  const int row = std::clamp(screen.window_top() + screen.cursor_y() - 1 - shift, 1, size.rows);
  if (terminal.column() != column || terminal.row() != row) differences += "cursor\n";
  return differences;
}

TEST(TerminalViewTest, TheTerminalShowsEveryScreenItIsGiven) {
  struct Step {
    const char* name;
    void (*change)(Screen&);
  };
  const Step kSteps[] = {
      {"a dialog", [](Screen& s) { s = Dialog(); }},
      {"a window cleared in yellow on blue",
       [](Screen& s) {
         s.SetAttribute(0x1E);
         s.SetWindow(3, 4, 78, 22);
         s.ClearWindow();
       }},
      {"text in the window",
       [](Screen& s) {
         WriteAt(s, 2, 2, "Caller file");
         WriteAt(s, 40, 10, "Security directory");
       }},
      {"a coloured row cleared from its middle",
       [](Screen& s) {
         s.SetAttribute(0x4F);
         s.PlaceCursor(46, 10);
         s.ClearToEndOfRow();
       }},
      {"the window scrolled",
       [](Screen& s) {
         s.SetAttribute(0x1E);
         s.PlaceCursor(1, 19);
         for (int line = 0; line < 8; ++line) WriteAt(s, 1, 19, "\r\nline");
       }},
      {"a blue bar along the bottom row",
       [](Screen& s) {
         s.SetWindow(1, 1, 80, 25);
         s.SetAttribute(0x1F);
         s.PlaceCursor(1, 25);
         s.ClearToEndOfRow();
         s.SetWindow(3, 4, 78, 22);
       }},
      {"the window cleared again, text in the default colours",
       [](Screen& s) {
         s.SetAttribute(0x07);
         s.ClearWindow();
         WriteAt(s, 5, 5, "Default = C:\\PCB");
       }},
      {"the whole screen cleared, two lines",
       [](Screen& s) {
         s.SetWindow(1, 1, 80, 25);
         s.ClearWindow();
         WriteAt(s, 2, 7, "Tovrin v4.01, For PCBoard 14.5, 01-05-91");
         WriteAt(s, 2, 10, "Updating Text files: 10 20 110");
       }},
      {"the lower half cleared, a line left",
       [](Screen& s) {
         s.SetWindow(1, 9, 80, 25);
         s.ClearWindow();
         s.SetWindow(1, 1, 80, 25);
         WriteAt(s, 2, 9, "<Courtesy of Quenwick>");
       }},
      {"a line blanked and changed after an unchanged gap",
       [](Screen& s) { WriteAt(s, 2, 9, std::string(16, ' ') + "nW"); }},
      {"the row's end cleared",
       [](Screen& s) {
         s.PlaceCursor(12, 7);
         s.ClearToEndOfRow();
       }},
      {"all cleared", [](Screen& s) { s.ClearWindow(); }},
  };
  const TerminalSize kSizes[] = {{80, 25}, {100, 30}, {60, 20}};
  for (TerminalSize size : kSizes) {
    TerminalView view(SmallTerminal::kDrawWhatFits, "tovrin");
    view.Resize(size);
    TinyTerminal terminal(size.columns, size.rows);
    Screen screen;
    for (const Step& step : kSteps) {
      SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows) + ", " +
                   step.name);
      step.change(screen);
      terminal.Take(view.Present(screen));
      EXPECT_EQ(Differences(terminal, screen, size), "");
      EXPECT_EQ(terminal.misplaced(), 0);
    }
  }
}

// Any run of the console's operations, drawn now and then: a fixed
// pseudo-random walk through windows, colours, clears, texts full of blanks
// and scrolling, so that every way of sending a change meets every other.
TEST(TerminalViewTest, TheTerminalKeepsUpWithAnyRunOfOperations) {
  struct Run {
    TerminalSize size;
    BlackShownAs black;
  };
  const Run kRuns[] = {
      {{80, 25}, BlackShownAs::kTerminalsOwn}, {{100, 30}, BlackShownAs::kTerminalsOwn},
      {{60, 20}, BlackShownAs::kTerminalsOwn}, {{80, 24}, BlackShownAs::kTerminalsOwn},
      {{80, 25}, BlackShownAs::kPainted},      {{100, 30}, BlackShownAs::kPainted},
      {{80, 24}, BlackShownAs::kPainted}};
  for (const auto& [size, black] : kRuns) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows) +
                 (black == BlackShownAs::kPainted ? ", black painted" : ""));
    std::mt19937 random(20260518);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    TerminalView view(SmallTerminal::kDrawWhatFits, "tovrin", black);
    view.Resize(size);
    TinyTerminal terminal(size.columns, size.rows);
    Screen screen;
    int wrong = 0;
    for (int step = 0; step < 3000 && wrong < 3; ++step) {
      switch (below(10)) {
        case 0:
          screen.PlaceCursor(1 + below(80), 1 + below(25));
          break;
        case 1:
          screen.SetAttribute(static_cast<std::uint8_t>(below(0x80)));
          break;
        case 2:
          if (below(4) == 0) screen.ClearWindow();
          break;
        case 3:
          screen.ClearToEndOfRow();
          break;
        case 4: {
          const int left = 1 + below(80), top = 1 + below(25);
          if (below(3) == 0) {
            screen.SetWindow(1, 1, 80, 25);
          } else {
            screen.SetWindow(left, top, left + below(81 - left), top + below(26 - top));
          }
          break;
        }
        default: {
          std::string text;
          for (int n = below(40); n > 0; --n) {
            const int kind = below(8);
            text.push_back(kind < 4   ? ' '
                           : kind < 7 ? char('A' + below(26))
                                      : char("\r\n\xC4\xDB"[below(4)]));
          }
          for (char c : text) screen.PutByte(static_cast<std::uint8_t>(c));
          break;
        }
      }
      if (below(3) != 0) continue;
      terminal.Take(view.Present(screen));
      const std::string differences =
          Differences(terminal, screen, size, view.renderer().first_row(), black);
      if (!differences.empty() || terminal.misplaced() != 0) {
        ADD_FAILURE() << "after step " << step << ":\n"
                      << differences.substr(0, 400) << terminal.misplaced() << " misplaced";
        ++wrong;
      }
    }
  }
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

// The setup's frame, in short: rows 1-24 drawn, row 25 blank, the cursor
// inside.
Screen Frame() {
  Screen screen;
  for (int row = 1; row <= 24; ++row) {
    const bool edge = row == 1 || row == 24;
    screen.SetAttribute(0x0F);
    WriteAt(screen, 1, row, edge ? std::string(80, '\xCD') : "\xB3");
    if (!edge) WriteAt(screen, 80, row, "\xB3");
  }
  screen.SetAttribute(0x0A);
  WriteAt(screen, 4, 7, "Default = C:\\PCB >");
  return screen;
}

TEST(TerminalViewTest, A24RowTerminalShowsTheScreenWithoutItsBlankBottomRow) {
  for (BlackShownAs black : {BlackShownAs::kTerminalsOwn, BlackShownAs::kPainted}) {
    SCOPED_TRACE(black == BlackShownAs::kPainted ? "black painted" : "the terminal's own black");
    const Screen screen = Frame();
    TerminalView full(SmallTerminal::kWait, "tovrin-setup", black);
    full.Resize({80, 25});
    TerminalView short_one(SmallTerminal::kWait, "tovrin-setup", black);
    short_one.Resize({80, 24});
    EXPECT_FALSE(short_one.waiting());
    // Row 25 blank: the same bytes as on a terminal of 25 rows, but the
    // painting of row 25 where black is painted.
    std::string expected = full.Present(screen);
    if (black == BlackShownAs::kPainted) {
      const std::size_t row_25 = expected.find("\x1b[25H\x1b[80X");
      ASSERT_NE(row_25, std::string::npos);
      expected.erase(row_25, 10);
    }
    TinyTerminal terminal(80, 24);
    const std::string bytes = short_one.Present(screen);
    EXPECT_EQ(bytes, expected);
    terminal.Take(bytes);
    EXPECT_EQ(Differences(terminal, screen, {80, 24}, 1, black), "");
    EXPECT_EQ(terminal.misplaced(), 0);
  }
  TerminalView too_short(SmallTerminal::kWait, "tovrin-setup");
  too_short.Resize({80, 23});
  EXPECT_TRUE(too_short.waiting());
  too_short.Resize({79, 24});
  EXPECT_TRUE(too_short.waiting());
}

TEST(TerminalViewTest, A24RowTerminalShowsRows2To25WhileRow25HoldsAnything) {
  TerminalView view(SmallTerminal::kWait, "tovrin-setup");
  view.Resize({80, 24});
  Screen screen;
  WriteAt(screen, 1, 1, "top");
  WriteAt(screen, 1, 24, "edge");
  screen.PlaceCursor(5, 10);
  EXPECT_EQ(view.Present(screen), "\x1b[0m\x1b[H\x1b[2J\x1b[37mtop\x1b[24Hedge\x1b[10;5H");

  struct Step {
    const char* name;
    void (*change)(Screen&);
    int first_row;
    std::string bytes;  // the whole terminal drawn anew where the rows shown change
  };
  const Step kSteps[] = {
      {"text on row 25", [](Screen& s) { WriteAt(s, 1, 25, "row 25"); }, 2,
       "\x1b[0m\x1b[H\x1b[2J\x1b[23H\x1b[37medge\x1b[24Hrow 25"},
      {"more text: only what changed", [](Screen& s) { WriteAt(s, 8, 25, "!"); }, 2, " !"},
      {"row 25 cleared, the cursor elsewhere",
       [](Screen& s) {
         s.PlaceCursor(1, 25);
         s.ClearToEndOfRow();
         s.PlaceCursor(5, 10);
       },
       1, "\x1b[0m\x1b[H\x1b[2J\x1b[37mtop\x1b[24Hedge\x1b[10;5H"},
      {"a coloured blank on row 25",
       [](Screen& s) {
         s.SetAttribute(0x17);
         WriteAt(s, 40, 25, " ");
         s.SetAttribute(0x07);
         s.PlaceCursor(5, 10);
       },
       2, "\x1b[0m\x1b[H\x1b[2J\x1b[23H\x1b[37medge\x1b[24;40H\x1b[44m \x1b[9;5H"},
      {"row 25 cleared again, only the cursor there",
       [](Screen& s) {
         s.PlaceCursor(1, 25);
         s.ClearToEndOfRow();
         s.PlaceCursor(3, 25);
       },
       2, "\x1b[24;40H\x1b[49m \x1b[24;3H"},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.change(screen);
    EXPECT_EQ(view.Present(screen), step.bytes);
    EXPECT_EQ(view.renderer().first_row(), step.first_row);
  }
}

TEST(TerminalViewTest, TheCursorIsLeftBelowTheScreenOnARowOfItsOwn) {
  struct Case {
    const char* name;
    TerminalSize size;
    BlackShownAs black;
    Screen (*screen)();
    std::string bytes;
  };
  const Case kCases[] = {
      {"the frame", {80, 25}, BlackShownAs::kTerminalsOwn, Frame, "\x1b[25H"},
      {"the frame, black painted: the rest in the terminal's own",
       {80, 25},
       BlackShownAs::kPainted,
       Frame,
       "\x1b[25H\x1b[J"},
      {"the frame on a larger terminal", {100, 30}, BlackShownAs::kTerminalsOwn, Frame, "\x1b[25H"},
      {"the frame on 24 rows: one more, scrolled",
       {80, 24},
       BlackShownAs::kTerminalsOwn,
       Frame,
       "\x1b[24H\r\n"},
      {"a report without a line end",
       {80, 25},
       BlackShownAs::kTerminalsOwn,
       [] {
         Screen s;
         WriteAt(s, 1, 1, "Error opening TOVRIN.CFG, Aborting ...");
         return s;
       },
       "\x1b[2H"},
      {"a cleared screen",
       {80, 25},
       BlackShownAs::kTerminalsOwn,
       [] {
         Screen s;
         WriteAt(s, 30, 12, "gone");
         s.ClearWindow();
         return s;
       },
       "\x1b[H"},
      {"the cursor below the text",
       {80, 25},
       BlackShownAs::kTerminalsOwn,
       [] {
         Screen s;
         WriteAt(s, 2, 3, "Tovrin v4.01\r\n\r\n\r\n  ");
         return s;
       },
       "\x1b[6H"},
      {"text on row 25",
       {80, 25},
       BlackShownAs::kTerminalsOwn,
       [] {
         Screen s;
         WriteAt(s, 1, 25, "last");
         return s;
       },
       "\x1b[25H\r\n"},
      {"text on row 25 of a larger terminal",
       {100, 30},
       BlackShownAs::kTerminalsOwn,
       [] {
         Screen s;
         WriteAt(s, 1, 25, "last");
         return s;
       },
       "\x1b[26H"},
      {"text on row 25 of 24 rows",
       {80, 24},
       BlackShownAs::kTerminalsOwn,
       [] {
         Screen s;
         WriteAt(s, 1, 25, "last");
         return s;
       },
       "\x1b[24H\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TerminalView view(SmallTerminal::kWait, "tovrin-setup", c.black);
    view.Resize(c.size);
    const Screen screen = c.screen();
    view.PresentFinal(screen);
    EXPECT_EQ(view.LeaveScreen(screen), c.bytes);
  }
}

}  // namespace
}  // namespace tovrin
