#pragma once

// The 25 banner words, the numbering both programs share: the updater fills
// them from the caller's entry and puts them on the banner's three lines,
// the setup utility's colour editor shows each as a sample under its letter,
// and field i of the colour list is the colour of word i.

#include <array>
#include <string_view>

#include "config/configuration.h"

namespace tovrin {

inline constexpr int kBannerWords = 25;

struct BannerWord {
  int number;                   // 1 to 25: its place in the banner and its colour field
  char letter;                  // the colour editor's name for it, A to Y
  std::string_view start_text;  // the word before the caller's entry fills it
  int line;                     // the banner line it goes on, 1 to 3
  bool multi_node_only;         // left out of a single-node banner
  std::string_view sample;      // the colour editor's preview of it
  int sample_column;            // where the preview stands in the dialog window
  int sample_row;
};

// The words the caller's entry fills or changes, and the one a single-node
// banner changes itself.
inline constexpr int kNameWord = 6;
inline constexpr int kFromWord = 7;
inline constexpr int kCityWord = 8;
inline constexpr int kNodeWord = 11;
inline constexpr int kAtWord = 13;
inline constexpr int kSpeedWord = 14;
inline constexpr int kBaudWord = 15;
inline constexpr int kMonthWord = 17;
inline constexpr int kDayWord = 18;
inline constexpr int kYearWord = 19;
inline constexpr int kLogonTimeWord = 21;
inline constexpr int kLogonMeridiemWord = 22;
inline constexpr int kLogoffTimeWord = 24;
inline constexpr int kLogoffMeridiemWord = 25;

inline constexpr std::array<BannerWord, kBannerWords> kBannerWordTable = {{
    {1, 'A', "The", 1, false, "The", 13, 4},
    {2, 'B', "Last", 1, false, "Last", 17, 4},
    {3, 'C', "User", 1, false, "User", 22, 4},
    {4, 'D', "On", 1, false, "on", 27, 4},
    {5, 'E', "Was:", 1, false, "Was:", 30, 4},
    {6, 'F', "---", 1, false, "JOE SYSOP", 35, 4},
    {7, 'G', "from", 1, false, "from", 45, 4},
    {8, 'H', "---", 1, false, "ANYTOWN, U.S.A.", 50, 4},
    {9, 'I', "On", 2, true, "On", 17, 8},
    {10, 'J', "[", 2, true, "[", 20, 8},
    {11, 'K', "Node", 2, true, "Node 1", 22, 8},
    {12, 'L', "]", 2, true, "]", 29, 8},
    {13, 'M', "at", 2, false, "at", 31, 8},
    {14, 'N', "---", 2, false, "38400", 34, 8},
    {15, 'O', "Baud", 2, false, "baud", 40, 8},
    {16, 'P', "on", 2, false, "on", 45, 8},
    {17, 'Q', "---", 2, false, "Nov", 48, 8},
    {18, 'R', "---", 2, false, "12th", 52, 8},
    {19, 'S', "---", 2, false, "1989", 57, 8},
    {20, 'T', "from", 3, false, "from", 27, 12},
    {21, 'U', "---", 3, false, "10:18", 32, 12},
    {22, 'V', "--", 3, false, "Am", 37, 12},
    {23, 'W', "to", 3, false, "to", 40, 12},
    {24, 'X', "---", 3, false, "10:36", 43, 12},
    {25, 'Y', "--", 3, false, "Pm", 48, 12},
}};

// Word `number` (1 to 25).
constexpr const BannerWord& BannerWordOf(int number) { return kBannerWordTable[number - 1]; }

// The word a colour editor letter stands for, A to Y.
constexpr const BannerWord& BannerWordOfLetter(char letter) {
  return kBannerWordTable[letter - 'A'];
}

namespace banner_word_checks {

// Word i is the table's entry i, named by the i-th letter, and the lines
// follow one another in the banner's order.
constexpr bool TableIsInOrder() {
  int line = 1;
  for (int i = 0; i < kBannerWords; ++i) {
    const BannerWord& word = kBannerWordTable[i];
    if (word.number != i + 1 || word.letter != 'A' + i) return false;
    if (word.line < line || word.line > line + 1) return false;
    line = word.line;
  }
  return line == 3;
}
static_assert(TableIsInOrder());
static_assert(kBannerWords <= kColourFields);

}  // namespace banner_word_checks

}  // namespace tovrin
