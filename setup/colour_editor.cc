// The colour editor: a sample banner whose words are marked A to Y over a
// palette of the 15 colours. A letter and a colour number repaint the word;
// Z ends the editor and the chosen colours become the colour list.

#include <cstdint>
#include <string>

#include "config/banner_words.h"
#include "config/configuration.h"
#include "console/colours.h"
#include "runtime/text.h"
#include "setup/setup.h"

namespace tovrin {

namespace {

struct Text {
  int column;
  int row;
  std::string_view text;
};

// The letters above each sample and the dashes under them, in drawing order.
constexpr Text kLetterRows[] = {
    {13, 2, "A   B    C    D  E    F         G    H"},
    {17, 6, "I  J K      L M  N     O    P  Q   R    S"},
    {27, 10, "T    U    V  W  X    Y"},
    {27, 11, "---- ------- -- -------"},
    {17, 7, "-- - ------ - -- ----- ---- -- --- ---- ----"},
    {13, 3, "--- ---- ---- -- ---- --------- ---- ---------------"},
};

struct PaletteEntry {
  Text label;
  int name_column;  // 0: the name follows the label
  std::string_view name;
};

// Colour c is entry c - 1.
constexpr PaletteEntry kPalette[] = {
    {{3, 16, "1."}, 0, "  Blue"},         {{17, 16, "2."}, 0, "  Green"},
    {{32, 16, "3."}, 36, "Cyan"},         {{48, 16, "4."}, 52, "Red"},
    {{63, 16, "5."}, 67, "Magenta"},      {{3, 17, "6."}, 0, "  Brown"},
    {{17, 17, "7."}, 0, "  Lt. Gray"},    {{32, 17, "8."}, 36, "Dk. Gray"},
    {{48, 17, "9."}, 52, "Lt. Blue"},     {{63, 17, "10."}, 67, "Lt. Green"},
    {{3, 18, "11."}, 0, " Lt. Cyan"},     {{17, 18, "12."}, 0, " Lt. Red"},
    {{32, 18, "13."}, 36, "Lt. Magenta"}, {{48, 18, "14."}, 52, "Yellow"},
    {{63, 18, "15."}, 67, "White"},
};

bool IsLetter(char key) { return key >= 'A' && key <= 'Z'; }

}  // namespace

void Setup::RunColourEditor() {
  StartColourEntries();
  DrawPreview();
  DrawPalette();

  selection_ = "*";
  while (true) {
    if (!IsLetter(selection_[0])) {
      AskLetter();
      continue;
    }
    if (selection_ != "Z") AskColourFor(selection_[0]);
    if (selection_ == "Z") break;
    selection_ = "*";
  }
  BuildColourList();
}

void Setup::StartColourEntries() {
  for (ShortString<2>& entry : colour_entries_) entry = IntToText(kDefaultColour);
}

void Setup::DrawPreview() {
  console_.SetColour(kWhite);
  for (const BannerWord& word : kBannerWordTable) {
    console_.PlaceCursor(word.sample_column, word.sample_row);
    console_.Write(word.sample);
  }
  console_.SetColour(kLightGrey);
  for (const Text& text : kLetterRows) {
    console_.PlaceCursor(text.column, text.row);
    console_.Write(text.text);
  }
}

void Setup::DrawPalette() {
  int colour = 1;
  for (const PaletteEntry& entry : kPalette) {
    console_.PlaceCursor(entry.label.column, entry.label.row);
    console_.SetColour(kLightGrey);
    console_.Write(entry.label.text);
    if (entry.name_column != 0) console_.PlaceCursor(entry.name_column, entry.label.row);
    console_.SetColour(colour++);
    console_.Write(entry.name);
  }
}

void Setup::AskLetter() {
  console_.PlaceCursor(4, 14);
  console_.SetColour(kWhite);
  console_.Write("Change letter");
  console_.PlaceCursor(18, 14);
  console_.SetColour(kWhite);
  console_.Write("<A-Y, Z to exit ?> ");
  console_.ClearToEndOfRow();
  console_.SetColour(kLightGrey);
  // A key without a character arrives as a zero, dropped here, and then its
  // scan code, which counts as the letter it happens to be (Up is H).
  const char key = UpCase(console_.ReadKey());
  if (IsLetter(key)) {
    selection_ = std::string_view(&key, 1);
    console_.Write(key);
  }
}

void Setup::AskColourFor(char letter) {
  std::int16_t colour = 0;
  while (!IsColourNumber(colour)) {
    console_.PlaceCursor(44, 14);
    console_.SetColour(kWhite);
    console_.Write("Color Attribute <1-15> ? ");
    console_.ClearToEndOfRow();
    console_.SetColour(kLightGrey);
    colour = TextToInt16(console_.ReadLine(255));
  }
  const BannerWord& word = BannerWordOfLetter(letter);
  console_.PlaceCursor(word.sample_column, word.sample_row);
  console_.SetColour(colour);
  console_.Write(word.sample);
  colour_entries_[word.number - 1] = IntToText(colour);
}

void Setup::BuildColourList() {
  settings_.configuration.colour_list = "";
  for (const ShortString<2>& entry : colour_entries_)
    settings_.configuration.colour_list += ColourField(entry);
}

}  // namespace tovrin
