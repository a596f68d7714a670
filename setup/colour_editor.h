#pragma once

// The colour editor: a sample banner whose words are marked A to Y, over a
// palette of the 15 colours. A letter and a colour number repaint the word;
// Z ends the editor, and the chosen colours make the colour list.

#include <array>
#include <string_view>

#include "config/configuration.h"
#include "console/console.h"
#include "runtime/short_string.h"

namespace tovrin {

class ColourEditor {
 public:
  // The editor works in the window in force, the dialog window, which it
  // expects empty. Each word starts in the colour its field of
  // `colour_list` gives it (see ColourOfField): white for every word of an
  // empty list.
  ColourEditor(Console& console, std::string_view colour_list);

  // Draws the preview and the palette and takes keys until Z; returns the
  // colour list: 27 fields of 5 characters.
  ShortString<255> Run();

 private:
  void DrawPreview();
  void DrawPalette();
  void AskLetter();
  void AskColourFor(char letter);
  ShortString<255> ColourList() const;

  Console& console_;
  // The colour of each field of the colour list, as the decimal text it is
  // written as: one per banner word and two spare fields.
  std::array<ShortString<2>, kColourFields> entries_;
  ShortString<1> selection_ = "*";  // "*" while no letter is selected
};

}  // namespace tovrin
