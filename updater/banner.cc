#include "updater/banner.h"

#include "config/banner_words.h"
#include "runtime/short_string.h"
#include "runtime/text.h"
#include "updater/updater.h"

namespace tovrin {
namespace {

constexpr std::string_view kCentringBlanks = "                                        ";  // 40
constexpr int kCodeWidth = 4;

// The banner line that word `number` goes on, 0 when it is not shown.
int LineOfWord(int number, bool multi_node) {
  const BannerWord& word = BannerWordOf(number);
  return word.multi_node_only && !multi_node ? 0 : word.line;
}

}  // namespace

std::string ColourCode(int colour) {
  if (!IsColourNumber(colour)) colour = kDefaultColour;
  const char code[] = {'@', 'X', '0', "0123456789ABCDEF"[colour]};
  return std::string(code, sizeof code);
}

std::string CentreLine(std::string_view line, int code_allowance) {
  const int shown_width = static_cast<int>(line.size()) - code_allowance;
  const int blanks = 40 - shown_width / 2;  // C++ division truncates toward zero
  ShortString<255> centred(Copy(kCentringBlanks, 1, blanks));
  centred += line;
  return centred.str();
}

void Updater::ComposeBanner() {
  const bool multi_node = IsMultiNode(configuration_.multi_node_flag);
  // A single-node banner leaves out "On [ Node n ]", so line 2 opens with "At".
  if (!multi_node) words_[kAtWord - 1] = "At";

  banner_.fill(ShortString<255>(" "));
  std::array<int, kBannerLines> words_on_line{};
  for (int word = 1; word <= kBannerWords; ++word) {
    // Every field is read, so field i stays the colour of word i in both modes.
    const int colour = ColourOfField(configuration_.colour_list, word);
    const int line = LineOfWord(word, multi_node);
    if (line == 0) continue;
    banner_[line - 1] += ColourCode(colour);
    banner_[line - 1] += words_[word - 1];
    banner_[line - 1] += " ";
    ++words_on_line[line - 1];
  }
  for (int i = 0; i < kBannerLines; ++i) {
    banner_[i] = CentreLine(banner_[i], kCodeWidth * words_on_line[i]);
  }
}

}  // namespace tovrin
