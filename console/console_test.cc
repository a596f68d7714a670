#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "console/memory_backend_test.h"
#include "runtime/run_error.h"

namespace tovrin {
namespace {

// Runs `action` and returns the status of the ProgramEnd it throws, or -1.
template <typename Action>
int EndStatus(Action action) {
  try {
    action();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return -1;
}

TEST(ConsoleTest, StartsWithTheInitialAttributeWithoutBlinkAndTheWholeScreen) {
  MemoryBackend backend("", 0x9E);
  Console console(backend);
  EXPECT_EQ(console.screen().attribute(), 0x1E);
  EXPECT_EQ(console.screen().window_right(), 80);
  EXPECT_EQ(console.screen().window_bottom(), 25);
  EXPECT_EQ(console.screen().cursor_x(), 1);
  EXPECT_EQ(console.screen().cursor_y(), 1);
}

TEST(ConsoleTest, SetColourChangesOnlyTheForeground) {
  MemoryBackend backend("", 0x17);
  Console console(backend);
  console.SetColour(15);
  EXPECT_EQ(console.screen().attribute(), 0x1F);
  console.SetColour(0x24);  // only the low four bits count
  EXPECT_EQ(console.screen().attribute(), 0x14);
  console.Write('x');
  EXPECT_EQ(console.screen().At(1, 1), (Cell{'x', 0x14}));
}

TEST(ConsoleTest, WritesTextCharactersIntegersAndLineEnds) {
  MemoryBackend backend;
  Console console(backend);
  console.Write("Node ");
  console.WriteInt(-42);
  console.Write(' ');
  console.WriteInt(0);
  console.WriteLineEnd();
  console.Write("\aok");
  EXPECT_EQ(console.screen().RowUtf8(1), "Node -42 0");
  EXPECT_EQ(console.screen().RowUtf8(2), "ok");
  EXPECT_EQ(backend.bells(), 1);
  // Output alone is never shown piecemeal: the screen goes out before a key
  // read and at the close.
  EXPECT_EQ(backend.presents(), 0);
}

TEST(ConsoleTest, ReadKeyShowsTheScreenFirstAndPassesExtendedKeysOn) {
  MemoryBackend backend(std::string("a\0H", 3));
  Console console(backend);
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(backend.presents(), 1);
  EXPECT_EQ(console.ReadKey(), '\0');
  EXPECT_EQ(console.ReadKey(), 'H');  // the scan code of the up arrow
  EXPECT_EQ(backend.presents(), 3);
  EXPECT_EQ(console.screen().RowUtf8(1), "");  // no echo
}

// Counts the console's looks for a break: on a terminal each one is a poll
// of the keyboard.
class LookCountingBackend : public MemoryBackend {
 public:
  using MemoryBackend::MemoryBackend;
  bool TakeBreak() override {
    ++looks_;
    return MemoryBackend::TakeBreak();
  }
  int looks() const { return looks_; }

 private:
  int looks_ = 0;
};

TEST(ConsoleTest, LooksForABreakOncePerWriteNotOncePerByte) {
  struct Case {
    const char* name;
    std::string keys;
    void (*run)(Console&);
    int looks;
  };
  const Case kCases[] = {
      {"text", "", [](Console& c) { c.Write("Updating Text files: 10 20 110"); }, 1},
      {"a long text", "", [](Console& c) { c.Write(std::string(300, 'x')); }, 1},
      {"text with a bell", "", [](Console& c) { c.Write("\aMissing template"); }, 1},
      {"character", "", [](Console& c) { c.Write('x'); }, 1},
      {"integer", "", [](Console& c) { c.WriteInt(-1234567); }, 1},
      {"line end", "", [](Console& c) { c.WriteLineEnd(); }, 1},
      // Two looks per key (before the screen is shown and after the key),
      // one per echo: "a", "b", the erasing of "b" and the line end.
      {"line input", "ab\b\r", [](Console& c) { c.ReadLine(255); }, 4 * 2 + 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LookCountingBackend backend(c.keys);
    Console console(backend);
    c.run(console);
    EXPECT_EQ(backend.looks(), c.looks);
  }
}

TEST(ConsoleTest, CtrlBreakAtOutputEndsWithStatus255) {
  MemoryBackend backend;
  Console console(backend);
  console.PlaceCursor(5, 3);
  backend.BreakBeforeKey(0);
  EXPECT_EQ(EndStatus([&] { console.Write("abc"); }), kBreakStatus);
  EXPECT_EQ(console.screen().RowUtf8(3), "    ^C");
  EXPECT_EQ(console.screen().cursor_x(), 1);
  EXPECT_EQ(console.screen().cursor_y(), 4);
  console.Write("z");  // the break was taken: it ends the program once
  EXPECT_EQ(console.screen().RowUtf8(4), "z");
}

TEST(ConsoleTest, CtrlBreakAtKeyReadEndsWithStatus255) {
  MemoryBackend backend("ab");
  backend.BreakBeforeKey(0);
  Console console(backend);
  EXPECT_EQ(EndStatus([&] { console.ReadKey(); }), kBreakStatus);
  EXPECT_EQ(backend.keys_read(), 0u);
  EXPECT_EQ(console.screen().RowUtf8(1), "^C");
  EXPECT_FALSE(console.input_ended());
}

TEST(ConsoleTest, CtrlBreakDuringLineInputEndsAtTheNextEcho) {
  MemoryBackend backend("abc\r");
  backend.BreakBeforeKey(2);  // after "b" is read, before it is echoed
  Console console(backend);
  EXPECT_EQ(EndStatus([&] { console.ReadLine(255); }), kBreakStatus);
  EXPECT_EQ(console.screen().RowUtf8(1), "a^C");
  EXPECT_EQ(backend.keys_read(), 2u);
}

// A terminal hands over the key it was reading when Ctrl-C came in.
class BreakWhileWaitingBackend : public MemoryBackend {
 public:
  using MemoryBackend::MemoryBackend;
  int ReadKey() override {
    broken_ = true;
    return 'k';
  }
  bool TakeBreak() override { return std::exchange(broken_, false); }

 private:
  bool broken_ = false;
};

TEST(ConsoleTest, CtrlBreakWhileWaitingForAKeyWinsOverTheKey) {
  BreakWhileWaitingBackend backend;
  Console console(backend);
  EXPECT_EQ(EndStatus([&] { console.ReadLine(255); }), kBreakStatus);
  EXPECT_EQ(console.screen().RowUtf8(1), "^C");
}

TEST(ConsoleTest, EndOfInputEndsLikeCtrlBreak) {
  MemoryBackend backend("x");
  Console console(backend);
  EXPECT_EQ(console.ReadKey(), 'x');
  EXPECT_FALSE(console.input_ended());
  EXPECT_EQ(EndStatus([&] { console.ReadKey(); }), kBreakStatus);
  EXPECT_EQ(console.screen().RowUtf8(1), "^C");
  // Told apart from Ctrl-Break, for a program that explains the end.
  EXPECT_TRUE(console.input_ended());
  MemoryBackend in_line("ab");
  Console line_console(in_line);
  EXPECT_EQ(EndStatus([&] { line_console.ReadLine(10); }), kBreakStatus);
  EXPECT_EQ(line_console.screen().RowUtf8(1), "ab^C");
}

TEST(ConsoleTest, LineInputEditingKeys) {
  struct Case {
    const char* name;
    std::string earlier;  // a line typed before, the previous line
    std::string keys;
    std::size_t capacity;
    std::string result;
    std::string row;  // the row the line was typed on, as UTF-8
  };
  const Case kCases[] = {
      {"plain", "", "abc\r", 255, "abc", "abc"},
      {"backspace", "", "abx\bc\r", 255, "abc", "abc"},
      {"ctrl-s", "",
       "abx\x13"
       "c\r",
       255, "abc", "abc"},
      {"erasing nothing", "",
       "\b\x13"
       "a\r",
       255, "a", "a"},
      {"esc", "", "abc\x1bxy\r", 255, "xy", "xy"},
      {"ctrl-a", "", "abc\x01xy\r", 255, "xy", "xy"},
      {"7fh", "", "abc\x7fxy\r", 255, "xy", "xy"},
      {"ctrl-d", "hello\r", "\x04\x04X\x04\r", 255, "heXl", "heXl"},
      {"ctrl-d past the previous line", "ab\r", "xyz\x04\r", 255, "xyz", "xyz"},
      {"ctrl-f", "hello\r", "J\x06\r", 255, "Jello", "Jello"},
      {"ctrl-d and ctrl-f without a previous line", "",
       "\x04\x06"
       "a\r",
       255, "a", "a"},
      {"other controls", "",
       "a\x02\x03\x07\t\n\x1a\x1f"
       "b\r",
       255, "ab", "ab"},
      {"extended keys and their scan codes", "",
       std::string("a\0Kb\0\r\0\x1b"
                   "c\r",
                   10),
       255, "abc", "abc"},
      {"high characters", "", "\x80\xe1\xff\r", 255, "\x80\xe1\xff", "Çß\u00A0"},
      {"capacity", "", "abcdef\r", 3, "abc", "abcdef"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryBackend backend(c.earlier + c.keys);
    Console console(backend);
    if (!c.earlier.empty()) console.ReadLine(255);
    const int row = console.screen().cursor_y();
    EXPECT_EQ(console.ReadLine(c.capacity), c.result);
    EXPECT_EQ(console.screen().RowUtf8(row), c.row);
    EXPECT_EQ(console.screen().cursor_x(), 1);  // Enter echoed a line end
    EXPECT_EQ(console.screen().cursor_y(), row + 1);
    EXPECT_EQ(backend.bells(), 0);
  }
}

TEST(ConsoleTest, LineInputKeepsAtMost126Characters) {
  MemoryBackend backend(std::string(130, 'x') + "\r" + "ab\x06\r" + "\x06\r");
  Console console(backend);
  const std::string full(126, 'x');
  EXPECT_EQ(console.ReadLine(255), full);
  EXPECT_EQ(console.screen().RowUtf8(1), std::string(80, 'x'));
  EXPECT_EQ(console.screen().RowUtf8(2), std::string(46, 'x'));
  EXPECT_EQ(console.screen().cursor_y(), 3);
  // Ctrl-F fills up to the length of the previous line and no further.
  EXPECT_EQ(console.ReadLine(255), "ab" + std::string(124, 'x'));
  EXPECT_EQ(console.ReadLine(255), "ab" + std::string(124, 'x'));
}

TEST(ConsoleTest, ThePreviousLineIsTheWholeLineNotTheCutOne) {
  MemoryBackend backend("abcdef\r\x06\r");
  Console console(backend);
  EXPECT_EQ(console.ReadLine(2), "ab");
  EXPECT_EQ(console.ReadLine(255), "abcdef");
}

// A line that starts from a text: the text shows as if typed, and the
// editing keys work on it.
TEST(ConsoleTest, LineInputFromAStartingText) {
  struct Case {
    const char* name;
    std::string start;
    std::string keys;
    std::string result;
    std::string row;
  } const kCases[] = {
      {"kept by Enter", "C:\\BBS", "\r", "C:\\BBS", "C:\\BBS"},
      {"typed on", "C:\\BBS", "\\X\r", "C:\\BBS\\X", "C:\\BBS\\X"},
      {"backspace", "GEN", "\bX\r", "GEX", "GEX"},
      {"esc erases it", "GEN",
       "\x1b"
       "D\r",
       "D", "D"},
      {"up to a control character", "AB\nCD", "\r", "AB", "AB"},
      {"7fh stops it too",
       "AB\x7f"
       "CD",
       "\r", "AB", "AB"},
      {"high characters are kept", "\xe1\xff", "\r", "\xe1\xff", "ß\u00A0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryBackend backend(c.keys);
    Console console(backend);
    EXPECT_EQ(console.ReadLine(255, c.start), c.result);
    EXPECT_EQ(console.screen().RowUtf8(1), c.row);
    EXPECT_EQ(console.screen().cursor_y(), 2);
  }

  EXPECT_EQ(Console::EditablePart("AB\rCD"), "AB");
  EXPECT_EQ(Console::EditablePart(std::string(200, 'x')), std::string(126, 'x'));
  // A longer start fills the line: a key typed after it is not kept.
  MemoryBackend backend("y\r");
  Console console(backend);
  EXPECT_EQ(console.ReadLine(255, std::string(200, 'x')), std::string(126, 'x'));
}

TEST(ConsoleTest, ShortStringLineInputTakesItsCapacity) {
  MemoryBackend backend("NODE12345\r");
  Console console(backend);
  ShortString<8> name;
  console.ReadLine(name);
  EXPECT_EQ(name, "NODE1234");
}

TEST(ConsoleTest, CloseHandsTheScreenToTheBackEndOnce) {
  MemoryBackend backend;
  Console console(backend);
  console.Close();
  console.Close();
  EXPECT_EQ(backend.closes(), 1);
}

}  // namespace
}  // namespace tovrin
