#include "setup/colour_editor.h"

#include <cstdint>
#include <string>

#include "config/banner_words.h"
#include "console/colours.h"
#include "runtime/text.h"

namespace tovrin {

namespace {

struct Text {
  int column;
  int row;
  std::string_view text;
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

// The marks over one preview row: two rows up the letter of each sample
// above its first character, one row up a dash over each of its characters.
struct PreviewMarks {
  int column = 0;  // of the row's first sample
  int row = 0;     // of the samples
  std::string letters;
  std::string dashes;
};

// Adds `word` to the marks of its row, `word` standing right of the ones
// before it.
void Mark(PreviewMarks& marks, const BannerWord& word) {
  if (marks.letters.empty()) {
    marks.column = word.sample_column;
    marks.row = word.sample_row;
  }
  const std::size_t at = static_cast<std::size_t>(word.sample_column - marks.column);
  marks.letters.resize(at, ' ');
  marks.letters += word.letter;
  marks.dashes.resize(at, ' ');
  marks.dashes.append(word.sample.size(), '-');
}

bool IsLetter(char key) { return key >= 'A' && key <= 'Z'; }

}  // namespace

ColourEditor::ColourEditor(Console& console, std::string_view colour_list) : console_(console) {
  for (int word = 1; word <= kBannerWords; ++word) {
    entries_[word - 1] = IntToText(ColourOfField(colour_list, word));
  }
  // The two spare fields are never shown, and stay white.
  for (int field = kBannerWords + 1; field <= kColourFields; ++field) {
    entries_[field - 1] = IntToText(kDefaultColour);
  }
}

ShortString<255> ColourEditor::Run() {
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
  return ColourList();
}

void ColourEditor::DrawPreview() {
  PreviewMarks marks;
  auto draw_marks = [&] {
    console_.SetColour(kLightGrey);
    console_.PlaceCursor(marks.column, marks.row - 2);
    console_.Write(marks.letters);
    console_.PlaceCursor(marks.column, marks.row - 1);
    console_.Write(marks.dashes);
    marks = {};
  };
  for (const BannerWord& word : kBannerWordTable) {
    if (!marks.letters.empty() && word.sample_row != marks.row) draw_marks();
    Mark(marks, word);
    console_.PlaceCursor(word.sample_column, word.sample_row);
    console_.SetColour(TextToInt(entries_[word.number - 1]));
    console_.Write(word.sample);
  }
  draw_marks();
}

void ColourEditor::DrawPalette() {
  int colour = kFirstColour;
  for (const PaletteEntry& entry : kPalette) {
    console_.PlaceCursor(entry.label.column, entry.label.row);
    console_.SetColour(kLightGrey);
    console_.Write(entry.label.text);
    if (entry.name_column != 0) console_.PlaceCursor(entry.name_column, entry.label.row);
    console_.SetColour(colour++);
    console_.Write(entry.name);
  }
}

void ColourEditor::AskLetter() {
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

void ColourEditor::AskColourFor(char letter) {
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
  entries_[word.number - 1] = IntToText(colour);
}

ShortString<255> ColourEditor::ColourList() const {
  ShortString<255> list;
  for (const ShortString<2>& entry : entries_) list += ColourField(entry);
  return list;
}

}  // namespace tovrin
