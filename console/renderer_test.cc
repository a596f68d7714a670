#include "console/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/screen.h"

namespace tovrin {
namespace {

constexpr char kClear[] = "\x1b[0m\x1b[H\x1b[2J";

void WriteAt(Screen& screen, int column, int row, std::uint8_t attribute, std::string_view text) {
  screen.PlaceCursor(column, row);
  screen.SetAttribute(attribute);
  for (char c : text) screen.PutByte(static_cast<std::uint8_t>(c));
}

// Colour changes (SGR sequences) in `bytes`, the reset that clears included.
int CountSgr(const std::string& bytes) {
  int count = 0;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && bytes[end] == 'm') ++count;
  }
  return count;
}

// A frame of double lines round rows 1-24 in yellow with single lines
// inside in light cyan, as the setup screens draw it.
Screen BoxFrame() {
  Screen screen;
  for (int row = 1; row <= 24; ++row) {
    screen.PlaceCursor(1, row);
    for (int column = 1; column <= 80; ++column) {
      bool top = row == 1, bottom = row == 24, edge = column == 1 || column == 80;
      std::uint8_t ch = top || bottom ? 0xCD : edge ? 0xBA : 0xC4;  // ═ ║ ─
      if (top && edge) ch = column == 1 ? 0xC9 : 0xBB;              // ╔ ╗
      if (bottom && edge) ch = column == 1 ? 0xC8 : 0xBC;           // ╚ ╝
      screen.SetAttribute(top || bottom || edge ? 0x0E : 0x0B);
      screen.PutByte(ch);
    }
  }
  screen.PlaceCursor(1, 25);
  return screen;
}

TEST(RendererTest, FirstFrameClearsAndUnchangedScreenSendsNothing) {
  Renderer renderer;
  Screen screen;
  EXPECT_EQ(renderer.Render(screen), kClear);
  EXPECT_EQ(renderer.Render(screen), "");

  // Blanks look alike whatever their foreground: clearing in another colour
  // on the same background shows nothing new.
  screen.SetAttribute(0x0C);
  screen.ClearWindow();
  EXPECT_EQ(renderer.Render(screen), "");

  renderer.Forget();
  EXPECT_EQ(renderer.Render(screen), kClear);
}

TEST(RendererTest, SendsOnlyTheChangedCells) {
  struct Case {
    const char* name;
    void (*change)(Screen&);
    std::string bytes;
  };
  const Case cases[] = {
      {"two letters", [](Screen& s) { WriteAt(s, 10, 5, 0x0E, "Hi"); }, "\x1b[5;10H\x1b[93mHi"},
      {"colour changes only where the colour does",
       [](Screen& s) {
         WriteAt(s, 1, 3, 0x02, "ab");
         WriteAt(s, 3, 3, 0x02, "c");
         WriteAt(s, 4, 3, 0x04, "d");
       },
       "\x1b[3H\x1b[32mabc\x1b[31md"},
      {"a short unchanged gap is written again rather than jumped",
       [](Screen& s) {
         WriteAt(s, 1, 2, 0x07, "x");
         WriteAt(s, 3, 2, 0x07, "y");
       },
       "\x1b[2H\x1b[37mx y"},
      {"a long gap is jumped",
       [](Screen& s) {
         WriteAt(s, 1, 2, 0x07, "x");
         WriteAt(s, 40, 2, 0x07, "y");
       },
       "\x1b[2H\x1b[37mx\x1b[2;40Hy"},
      {"no reliance on wrapping past the last column",
       [](Screen& s) {
         WriteAt(s, 80, 1, 0x07, "x");
         WriteAt(s, 1, 2, 0x07, "y");
       },
       "\x1b[1;80H\x1b[37mx\x1b[2Hy"},
      {"background black is the terminal's own, others are set",
       [](Screen& s) {
         WriteAt(s, 1, 1, 0x1F, "a");
         WriteAt(s, 2, 1, 0x4F, " ");
         WriteAt(s, 3, 1, 0x0F, "b");
       },
       "\x1b[97;44ma\x1b[41m \x1b[49mb"},
      {"glyphs as UTF-8", [](Screen& s) { WriteAt(s, 1, 1, 0x07, "\xC9\xE1"); },
       "\x1b[37m\xE2\x95\x94\xC3\x9F"},
      {"cursor only, inside a window",
       [](Screen& s) {
         s.SetWindow(11, 6, 70, 20);
         s.PlaceCursor(3, 2);
       },
       "\x1b[7;13H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer;
    Screen screen;
    renderer.Render(screen);
    c.change(screen);
    EXPECT_EQ(renderer.Render(screen), c.bytes);
    EXPECT_EQ(renderer.Render(screen), "");
  }
}

// `count` blanks in `attribute` from `column`, `row`; the cursor is left
// after them.
void BlankAt(Screen& screen, int column, int row, std::uint8_t attribute, int count) {
  WriteAt(screen, column, row, attribute, std::string(count, ' '));
}

TEST(RendererTest, ErasesRunsOfBlanksWhereThatIsShorter) {
  struct Case {
    const char* name;
    void (*before)(Screen&);  // what the terminal shows first
    void (*change)(Screen&);
    std::string bytes;
  };
  const Case cases[] = {
      {"erase characters leave the cursor where they start",
       [](Screen& s) { WriteAt(s, 1, 6, 0x07, "a b c d e f g h    |"); },
       [](Screen& s) { BlankAt(s, 1, 6, 0x07, 15); },  // the blanks between count along
       "\x1b[6H\x1b[15X\x1b[6;16H"},
      {"the end of a row",
       [](Screen& s) {
         WriteAt(s, 1, 3, 0x07, "Hello, world");
         WriteAt(s, 1, 25, 0x07, "bottom");
       },
       [](Screen& s) {
         s.PlaceCursor(6, 3);
         s.ClearToEndOfRow();
       },
       "\x1b[3;6H\x1b[K"},
      {"a short run is written", [](Screen& s) { WriteAt(s, 1, 2, 0x07, "abcdef"); },
       [](Screen& s) { BlankAt(s, 2, 2, 0x07, 3); }, "\x1b[2;2H   "},
      {"a coloured background is set before the erase",
       [](Screen& s) { WriteAt(s, 1, 2, 0x07, "abcdefghij|"); },
       [](Screen& s) { BlankAt(s, 1, 2, 0x1F, 10); }, "\x1b[2H\x1b[44m\x1b[10X\x1b[2;11H"},
      {"a coloured background never erases to the end of the row",
       [](Screen& s) { WriteAt(s, 71, 2, 0x07, "abcdefghij"); },
       [](Screen& s) {
         BlankAt(s, 71, 2, 0x1F, 10);
         s.PlaceCursor(71, 2);
       },
       "\x1b[2;71H\x1b[44m\x1b[10X"},
      {"the whole screen", [](Screen& s) { s = BoxFrame(); }, [](Screen& s) { s.ClearWindow(); },
       "\x1b[2J\x1b[H"},
      {"the whole screen, after a coloured background",
       [](Screen& s) {
         WriteAt(s, 1, 1, 0x07, "Tovrin v4.01");
         WriteAt(s, 1, 2, 0x4F, "error");
       },
       [](Screen& s) {
         s.SetAttribute(0x07);
         s.ClearWindow();
       },
       "\x1b[49m\x1b[2J\x1b[H"},
      {"the end of the screen, straight after the text before it",
       [](Screen& s) {
         s = BoxFrame();
         WriteAt(s, 1, 25, 0x07, "Hello");
       },
       [](Screen& s) {
         s.SetWindow(1, 12, 80, 25);
         s.ClearWindow();
         s.SetWindow(1, 1, 80, 25);
         WriteAt(s, 1, 12, 0x0E, "Hello");
       },
       "\x1b[12H\x1b[93mHello\x1b[J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer;
    Screen screen;
    c.before(screen);
    renderer.Render(screen);
    c.change(screen);
    EXPECT_EQ(renderer.Render(screen), c.bytes);
    EXPECT_EQ(renderer.Render(screen), "");
  }
}

TEST(RendererTest, ClearingTheInsideOfAFrameErasesEachRowOfIt) {
  Renderer renderer;
  Screen screen = BoxFrame();
  renderer.Render(screen);
  screen.SetAttribute(0x07);
  screen.SetWindow(2, 2, 79, 23);
  screen.ClearWindow();
  std::string expected;
  for (int row = 2; row <= 23; ++row) expected += "\x1b[" + std::to_string(row) + ";2H\x1b[78X";
  EXPECT_EQ(renderer.Render(screen), expected + "\x1b[2;2H");
}

TEST(RendererTest, MapsThePcColoursToAnsi) {
  const int kForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  const int kBackground[8] = {49, 44, 42, 46, 41, 45, 43, 47};
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    Renderer renderer;
    Screen screen;
    renderer.Render(screen);
    WriteAt(screen, 1, 1, static_cast<std::uint8_t>(colour | (colour & 7) << 4), "x");
    std::string expected = "\x1b[" + std::to_string(kForeground[colour]);
    if (colour % 8 != 0) expected += ";" + std::to_string(kBackground[colour & 7]);
    EXPECT_EQ(renderer.Render(screen), expected + "mx");
  }
}

TEST(RendererTest, WordRepaintIsCheap) {
  Renderer renderer;
  Screen screen = BoxFrame();
  std::string frame = renderer.Render(screen);
  // The reset, the border colour at the start, then one change at each edge
  // of the inside of rows 2-23.
  EXPECT_EQ(CountSgr(frame), 2 + 22 * 2);
  EXPECT_EQ(renderer.bytes_rendered(), frame.size());

  WriteAt(screen, 30, 12, 0x0D, "ABCDEFGHIJKLMNO");
  screen.PlaceCursor(1, 25);
  std::string word = renderer.Render(screen);
  EXPECT_EQ(word, "\x1b[12;30H\x1b[95mABCDEFGHIJKLMNO\x1b[25H");
  EXPECT_LT(word.size(), 60u);
  EXPECT_EQ(renderer.bytes_rendered(), frame.size() + word.size());
}

// The golden bytes of a prompt under the frame's top edge, on a dark
// terminal (black is the terminal's own: no background code at all) and on
// a light one (black painted: every cell of the 80x25 screen gets SGR 40).
TEST(RendererTest, BlackIsTheTerminalsOwnOrPainted) {
  Screen screen;
  WriteAt(screen, 1, 1, 0x0F, "\xD5\xCD\xCD\xB8");  // ╒══╕
  WriteAt(screen, 3, 3, 0x0A, "Default =");
  WriteAt(screen, 13, 3, 0x0F, "C:\\PCB >");
  const std::string top = "\xE2\x95\x92\xE2\x95\x90\xE2\x95\x90\xE2\x95\x95";
  const std::string prompt = "\x1b[92mDefault = \x1b[97mC:\\PCB >";

  Renderer dark;
  EXPECT_EQ(dark.Render(screen), kClear + ("\x1b[97m" + top) + "\x1b[3;3H" + prompt);

  Renderer light(BlackShownAs::kPainted);
  std::string painted =
      kClear + ("\x1b[97;40m" + top) + "\x1b[76X\x1b[2H\x1b[80X\x1b[3H  " + prompt + "\x1b[60X";
  for (int row = 4; row <= 25; ++row) painted += "\x1b[" + std::to_string(row) + "H\x1b[80X";
  EXPECT_EQ(light.Render(screen), painted + "\x1b[3;21H");

  // After that, both send only what changes, the same bytes.
  WriteAt(screen, 13, 3, 0x0F, "X");
  EXPECT_EQ(dark.Render(screen), "\x1b[3;13HX");
  EXPECT_EQ(light.Render(screen), "\x1b[3;13HX");
  // Cleared in black: the whole display erased on the dark terminal, the
  // changed cells blanked in black on the light one.
  screen.SetAttribute(0x07);
  screen.ClearWindow();
  EXPECT_EQ(dark.Render(screen), "\x1b[2J\x1b[H");
  EXPECT_EQ(light.Render(screen), "\x1b[H    \x1b[3;3H\x1b[18X\x1b[H");
  EXPECT_EQ(CountSgr(light.Render(screen)), 0);
  // Other backgrounds are the same on both.
  WriteAt(screen, 1, 1, 0x1F, "a");
  EXPECT_EQ(dark.Render(screen), "\x1b[44ma");
  EXPECT_EQ(light.Render(screen), "\x1b[44ma");

  // A change of mind draws the whole screen anew.
  light.ShowBlack(BlackShownAs::kTerminalsOwn);
  EXPECT_EQ(light.Render(screen), kClear + std::string("\x1b[97;44ma"));
}

}  // namespace
}  // namespace tovrin
