#include <string>

#include "setup/setup_fixture_test.h"

namespace tovrin {
namespace {

using FrameTest = SetupTest;

TEST_F(FrameTest, EveryCellAndColour) {
  tovrin::Setup& setup = Start("");
  setup.settings().configuration.multi_node_flag = "N";
  setup.DrawFrame();

  const std::string title = " Tovrin v4.0ß Configuration Utility ";
  const std::string inside = "│" + std::string(78, ' ') + "│";
  struct Case {
    int row;
    std::string text;     // as the screen shows it, trailing blanks removed
    std::string colours;  // foreground digit of each of the 80 cells
  } const kCases[] = {
      {1, "╒" + Repeat("═", 78) + "╕", std::string(80, 'F')},
      {2, "│" + Repeat("▒", 20) + title + Repeat("▒", 22) + "│",
       "F" + std::string(20, '7') + std::string(36, 'F') + std::string(22, '7') + "F"},
      {3, "╞" + Repeat("═", 78) + "╡", std::string(80, 'F')},
      {4, inside, "F" + std::string(78, '7') + "F"},
      {12, inside, "F" + std::string(78, '7') + "F"},
      {21, inside, "F" + std::string(78, '7') + "F"},
      {22, "╞" + Repeat("═", 78) + "╡", std::string(80, 'F')},
      {23, "│" + Repeat("▒", 78) + "│", "F" + std::string(78, '7') + "F"},
      {24, "╘" + Repeat("═", 78) + "╛", std::string(80, 'F')},
      {25, "", std::string(80, '7')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    EXPECT_EQ(screen().RowUtf8(c.row), c.text);
    EXPECT_EQ(screen().RowColours(c.row), c.colours);
  }
  // The rows not listed are the side lines around the empty dialog window.
  for (int row = 5; row <= 20; ++row) {
    EXPECT_EQ(screen().RowText(row), screen().RowText(4)) << "row " << row;
  }
  // The title's sharp s is the code page's byte E1h.
  EXPECT_EQ(screen().At(34, 2).ch, 0xE1);
  EXPECT_EQ(setup.settings().configuration.multi_node_flag, " ");
}

}  // namespace
}  // namespace tovrin
