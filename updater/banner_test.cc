// Colour codes, colour fields and centring of the banner lines.

#include "updater/banner.h"

#include "updater/updater_fixture_test.h"

namespace tovrin::testing {
namespace {

TEST(BannerTest, ColourCodes) {
  const struct {
    int colour;
    const char* code;
  } kCases[] = {{1, "@X01"},  {9, "@X09"}, {10, "@X0A"}, {12, "@X0C"},
                {15, "@X0F"}, {0, "@X0F"}, {16, "@X0F"}, {-1, "@X0F"}};
  for (const auto& c : kCases) EXPECT_EQ(ColourCode(c.colour), c.code) << c.colour;
}

TEST(BannerTest, CentringBlanks) {
  const struct {
    int length;
    int allowance;
    int blanks;
  } kCases[] = {
      {85, 32, 14},  // width 53: the division truncates
      {86, 32, 13},  //
      {32, 32, 40},  // nothing to show: all 40 blanks
      {33, 32, 40},  //
      {200, 24, 0},  // wider than the screen: no blanks
      {250, 24, 0},  //
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    const std::string line(c.length, 'x');
    EXPECT_EQ(CentreLine(line, c.allowance), std::string(c.blanks, ' ') + line);
  }
  EXPECT_EQ(CentreLine(std::string(240, 'x'), 220),
            std::string(30, ' ') + std::string(225, 'x'));  // cut at 255
}

using ComposeBannerTest = UpdaterTest;

// The words come out in their lines behind their codes, one blank after
// each; the single-node banner leaves out words 9 to 12 but still reads
// their colour fields.
TEST_F(ComposeBannerTest, LinesOfEachMode) {
  std::string colours;
  for (int word = 1; word <= 25; ++word) colours += ColourField(std::to_string(word % 15 + 1));
  // Line 2 shows 28 characters alone and 40 with the node (its first and
  // last blank included): 40 - 14 and 40 - 20 centring blanks.
  const struct {
    const char* flag;
    const char* line2;
  } kCases[] = {
      {"N", "                           @X0EAt @X0F--- @X01Baud @X02on @X03--- @X04--- @X05--- "},
      {"y",
       "                     @X0AOn @X0B[ @X0CNode @X0D] @X0Eat @X0F--- @X01Baud @X02on @X03--- "
       "@X04--- @X05--- "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flag);
    Updater updater(console_);
    updater.configuration().multi_node_flag = c.flag;
    updater.configuration().colour_list = colours + "   15   15 and anything behind";
    updater.ComposeBanner();
    EXPECT_EQ(updater.banner_line(2), c.line2);
    // 36 and 23 characters shown: 40 - 18 and 40 - 11 blanks.
    EXPECT_EQ(updater.banner_line(1),
              "                       @X02The @X03Last @X04User @X05On @X06Was: @X07--- @X08from "
              "@X09--- ");
    EXPECT_EQ(updater.banner_line(3),
              "                              @X06from @X07--- @X08-- @X09to @X0A--- @X0B-- ");
  }
}

// Colour 0 from an empty list shows as white, and the centring counts its
// codes like any others.
TEST_F(ComposeBannerTest, MissingColoursGiveWhite) {
  updater_.configuration().colour_list = "";
  updater_.ComposeBanner();
  const std::string empty_list_line3 = updater_.banner_line(3).str();

  Updater white(console_);
  white.configuration().colour_list =
      ColourList({15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15});
  white.ComposeBanner();
  EXPECT_EQ(empty_list_line3, white.banner_line(3));
  EXPECT_EQ(empty_list_line3,
            std::string(29, ' ') + " @X0Ffrom @X0F--- @X0F-- @X0Fto @X0F--- @X0F-- ");
}

}  // namespace
}  // namespace tovrin::testing
