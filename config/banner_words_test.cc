/*
 * Checks the banner word table against literal texts and positions. Line joins one text field of
 * the words on a banner line, and two tests compare the result with the whole sentence a board
 * shows. The layout test compares each word with its right-hand neighbour, and the last test ties
 * the named word numbers and two letters to their entries. The tests only read the constant table,
 * so their order does not matter.
 */
#include "config/banner_words.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

// The words of banner line `line` joined by blanks, as the given board shows them.
std::string Line(int line, bool multi_node, std::string_view BannerWord::*text) {
  std::string joined;
  for (const BannerWord& word : kBannerWordTable) {
    if (word.line != line || (word.multi_node_only && !multi_node)) continue;
    if (!joined.empty()) joined += ' ';
    // The member pointer picks the text, so start texts and samples go through the same choice of
    // words.
    joined += word.*text;
  }
  return joined;
}

TEST(BannerWordsTest, StartTextsReadAsTheBannerOfEachBoard) {
  const struct {
    int line;
    bool multi_node;
    const char* text;
  } kCases[] = {
      {1, false, "The Last User On Was: --- from ---"},
      {1, true, "The Last User On Was: --- from ---"},
      {2, false, "at --- Baud on --- --- ---"},
      {2, true, "On [ Node ] at --- Baud on --- --- ---"},
      {3, false, "from --- -- to --- --"},
      {3, true, "from --- -- to --- --"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Line(c.line, c.multi_node, &BannerWord::start_text), c.text)
        << c.line << " " << c.multi_node;
  }
}

TEST(BannerWordsTest, SampleTextsInBannerOrder) {
  EXPECT_EQ(Line(1, true, &BannerWord::sample),
            "The Last User on Was: JOE SYSOP from ANYTOWN, U.S.A.");
  EXPECT_EQ(Line(2, true, &BannerWord::sample), "On [ Node 1 ] at 38400 baud on Nov 12th 1989");
  EXPECT_EQ(Line(3, true, &BannerWord::sample), "from 10:18 Am to 10:36 Pm");
}

// Each banner line has its preview row, and the samples of a row stand in
// order with at least the blank between them that the preview shows, except
// where a time meets its Am or Pm.
TEST(BannerWordsTest, SamplesStandInTheirRowsWithoutOverlap) {
  // Banner lines count from 1, so entry 0 is only a filler.
  const int kRowOfLine[] = {0, 4, 8, 12};
  for (int i = 0; i < kBannerWords; ++i) {
    const BannerWord& word = kBannerWordTable[i];
    SCOPED_TRACE(word.letter);
    EXPECT_EQ(word.sample_row, kRowOfLine[word.line]);
    // The last word of a line has no neighbour to compare. The table's end is tested first, which
    // keeps i + 1 in range.
    if (i + 1 == kBannerWords || kBannerWordTable[i + 1].line != word.line) continue;
    const BannerWord& next = kBannerWordTable[i + 1];
    const bool meets_meridiem =
        next.number == kLogonMeridiemWord || next.number == kLogoffMeridiemWord;
    // The column just after the sample: "The" at 13 ends at 16, so "Last" stands at 17, while
    // "10:18" at 32 ends at 37, where "Am" begins.
    const int end = word.sample_column + static_cast<int>(word.sample.size());
    EXPECT_EQ(next.sample_column, meets_meridiem ? end : end + 1);
  }
}

TEST(BannerWordsTest, NamedWordsAndLetters) {
  EXPECT_EQ(BannerWordOfLetter('A').number, 1);
  EXPECT_EQ(BannerWordOfLetter('Y').number, 25);
  EXPECT_EQ(BannerWordOf(kAtWord).start_text, "at");
  EXPECT_EQ(BannerWordOf(kNodeWord).start_text, "Node");
  EXPECT_EQ(BannerWordOf(kBaudWord).start_text, "Baud");
  EXPECT_EQ(BannerWordOf(kFromWord).start_text, "from");
  EXPECT_EQ(BannerWordOf(kNameWord).sample, "JOE SYSOP");
  EXPECT_EQ(BannerWordOf(kCityWord).sample, "ANYTOWN, U.S.A.");
  EXPECT_EQ(BannerWordOf(kSpeedWord).sample, "38400");
  EXPECT_EQ(BannerWordOf(kMonthWord).sample, "Nov");
  EXPECT_EQ(BannerWordOf(kDayWord).sample, "12th");
  EXPECT_EQ(BannerWordOf(kYearWord).sample, "1989");
  EXPECT_EQ(BannerWordOf(kLogonTimeWord).sample, "10:18");
  EXPECT_EQ(BannerWordOf(kLogonMeridiemWord).sample, "Am");
  EXPECT_EQ(BannerWordOf(kLogoffTimeWord).sample, "10:36");
  EXPECT_EQ(BannerWordOf(kLogoffMeridiemWord).sample, "Pm");
  EXPECT_EQ(BannerWordOf(kLogoffMeridiemWord).letter, 'Y');
}

}  // namespace
}  // namespace tovrin
