#include "setup/colour_editor.h"

#include <map>
#include <string>

#include "config/banner_words.h"
#include "config/configuration.h"
#include "setup/setup_fixture_test.h"

namespace tovrin {
namespace {

class ColourEditorTest : public SetupTest {
 protected:
  // Runs the editor over `keys` on the framed, empty dialog window, as the
  // import and the manual dialog leave it; false when it wanted more keys.
  bool RunEditor(const std::string& keys) {
    Start(keys);
    setup().DrawFrame();
    console().SetWindow(2, 4, 79, 21);
    return Run({&tovrin::Setup::RunColourEditor});
  }
};

Row LetterPrompt() {
  return Row()
      .Put(4, "Change letter", 'F')
      .Put(18, "<A-Y, Z to exit ?> ", 'F')
      .Put(37, std::string(42, ' '), 'F');
}

TEST_F(ColourEditorTest, PreviewLettersAndPalette) {
  EXPECT_FALSE(RunEditor(""));  // waits for the first letter

  const struct {
    int row;
    Row expected;
  } kRows[] = {
      {1, Row()},
      {2, Row().Put(13, "A   B    C    D  E    F         G    H", '7')},
      {3, Row().Put(13, "--- ---- ---- -- ---- --------- ---- ---------------", '7')},
      {4, Row()
              .Put(13, "The Last User on Was: JOE SYSOP from ANYTOWN, U.S.A.", 'F')
              .Put(16, " ", '7')
              .Put(21, " ", '7')
              .Put(26, " ", '7')
              .Put(29, " ", '7')
              .Put(34, " ", '7')
              .Put(44, " ", '7')
              .Put(49, " ", '7')},
      {5, Row()},
      {6, Row().Put(17, "I  J K      L M  N     O    P  Q   R    S", '7')},
      {7, Row().Put(17, "-- - ------ - -- ----- ---- -- --- ---- ----", '7')},
      {8, Row()
              .Put(17, "On [ Node 1 ] at 38400 baud on Nov 12th 1989", 'F')
              .Put(19, " ", '7')
              .Put(21, " ", '7')
              .Put(28, " ", '7')
              .Put(30, " ", '7')
              .Put(33, " ", '7')
              .Put(39, " ", '7')
              .Put(44, " ", '7')
              .Put(47, " ", '7')
              .Put(51, " ", '7')
              .Put(56, " ", '7')},
      {9, Row()},
      {10, Row().Put(27, "T    U    V  W  X    Y", '7')},
      {11, Row().Put(27, "---- ------- -- -------", '7')},
      {12, Row()
               .Put(27, "from 10:18Am to 10:36Pm", 'F')
               .Put(31, " ", '7')
               .Put(39, " ", '7')
               .Put(42, " ", '7')},
      {13, Row()},
      {14, LetterPrompt()},
      {15, Row()},
      {16, Row()
               .Put(3, "1.", '7')
               .Put(5, "  Blue", '1')
               .Put(17, "2.", '7')
               .Put(19, "  Green", '2')
               .Put(32, "3.", '7')
               .Put(36, "Cyan", '3')
               .Put(48, "4.", '7')
               .Put(52, "Red", '4')
               .Put(63, "5.", '7')
               .Put(67, "Magenta", '5')},
      {17, Row()
               .Put(3, "6.", '7')
               .Put(5, "  Brown", '6')
               .Put(17, "7.", '7')
               .Put(19, "  Lt. Gray", '7')
               .Put(32, "8.", '7')
               .Put(36, "Dk. Gray", '8')
               .Put(48, "9.", '7')
               .Put(52, "Lt. Blue", '9')
               .Put(63, "10.", '7')
               .Put(67, "Lt. Green", 'A')},
      {18, Row()
               .Put(3, "11.", '7')
               .Put(6, " Lt. Cyan", 'B')
               .Put(17, "12.", '7')
               .Put(20, " Lt. Red", 'C')
               .Put(32, "13.", '7')
               .Put(36, "Lt. Magenta", 'D')
               .Put(48, "14.", '7')
               .Put(52, "Yellow", 'E')
               .Put(63, "15.", '7')
               .Put(67, "White", 'F')},
  };
  for (const auto& r : kRows) ExpectWindowRow(r.row, r.expected);
  // The letter is read at the end of the prompt.
  EXPECT_EQ(screen().cursor_x(), 37);
  EXPECT_EQ(screen().cursor_y(), 14);
}

TEST_F(ColourEditorTest, LettersAndColoursGiveTheColourList) {
  struct Case {
    std::string keys;
    std::map<int, std::string> changed;  // field -> colour entry; the rest "15"
  } const kCases[] = {
      {"Z", {}},
      {"z", {}},
      {"a4\rz", {{1, "4"}}},
      {"A  9\rZ", {{1, "9"}}},
      // Not 1 to 15, or a blank after the number: asked again.
      {"A9 \r12\rZ", {{1, "12"}}},
      {"A\r0\r16\rblue\r-3\r3\rZ", {{1, "3"}}},
      {"A4\rA7\rZ", {{1, "7"}}},
      {"Y15\rZ", {}},
      {"Y14\rx1\rZ", {{24, "1"}, {25, "14"}}},
      // Keys that are not letters are dropped.
      {"1! \x1B\rB5\rZ", {{2, "5"}}},
      // An extended key: the zero is dropped, its scan code (Up: 72) is H.
      {std::string("\0H", 2) + "6\rZ", {{8, "6"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.keys);
    ASSERT_TRUE(RunEditor(c.keys));
    EXPECT_TRUE(AllKeysRead());
    std::string expected;
    for (int field = 1; field <= kColourFields; ++field) {
      const auto found = c.changed.find(field);
      expected += ColourField(found != c.changed.end() ? found->second : "15");
    }
    EXPECT_EQ(setup().settings().configuration.colour_list, expected);
    EXPECT_EQ(expected.size(), 135u);
  }
}

TEST_F(ColourEditorTest, TheColourQuestion) {
  EXPECT_FALSE(RunEditor("A"));
  ExpectWindowRow(14, LetterPrompt().Put(37, "A", '7').Put(44, "Color Attribute <1-15> ? ", 'F'));
  EXPECT_EQ(screen().cursor_x(), 69);
}

// Choosing a colour repaints the sample word where it stands and changes
// nothing else on the screen.
TEST_F(ColourEditorTest, RepaintsTheSampleInPlace) {
  EXPECT_FALSE(RunEditor(""));
  const Screen before = screen();
  EXPECT_FALSE(RunEditor("f14\r"));
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(screen().RowText(row), before.RowText(row));
    std::string colours = before.RowColours(row);
    // "JOE SYSOP", window columns 35-43 of window row 4.
    if (row == 7) colours.replace(35, 9, std::string(9, 'E'));
    EXPECT_EQ(screen().RowColours(row), colours);
  }
}

// With --edit the editor starts from the file's colour list: each sample
// shows in its word's colour, and Z at once gives the list back.
TEST_F(ColourEditorTest, StartsFromAColourList) {
  std::string list;
  for (int field = 1; field <= kColourFields; ++field) {
    list += ColourField(field <= kBannerWords ? std::to_string(field % 15 + 1) : "15");
  }
  struct Case {
    const char* name;
    std::string start;
    std::string result;
  } const kCases[] = {
      {"a list the editor wrote", list, list},
      {"an empty list", "", Repeat("   15", 27)},
      // Fields that hold no colour start white, as the banner shows them;
      // the two spare fields are always white.
      {"fields that are no colours", "    0  abc   16" + Repeat("    4", 22) + "    7    7",
       Repeat("   15", 3) + Repeat("    4", 22) + "   15   15"},
      {"other spellings of a colour", "   +4   $E" + Repeat("   15", 25),
       "    4   14" + Repeat("   15", 25)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start("Z");
    setup().DrawFrame();
    console().SetWindow(2, 4, 79, 21);
    EXPECT_EQ(ColourEditor(console(), c.start).Run(), c.result);
    for (const BannerWord& word : kBannerWordTable) {
      const int colour = ColourOfField(c.result, word.number);
      EXPECT_EQ(WindowColours(word.sample_row).substr(word.sample_column - 1, word.sample.size()),
                std::string(word.sample.size(), "0123456789ABCDEF"[colour]))
          << word.letter;
    }
  }
}

// A colour changed over a started list changes its field alone.
TEST_F(ColourEditorTest, AChangeOverAStartedListChangesOneField) {
  const std::string start = "    4   14" + Repeat("    9", 23) + "   15   15";
  Start("C12\rZ");
  setup().DrawFrame();
  console().SetWindow(2, 4, 79, 21);
  EXPECT_EQ(ColourEditor(console(), start).Run(),
            "    4   14   12" + Repeat("    9", 22) + "   15   15");
}

}  // namespace
}  // namespace tovrin
