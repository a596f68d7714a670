// The framed screen: a double-lined border with the title on its shaded top
// strip and an empty strip at the bottom, around the dialog window.

#include <string>

#include "console/colours.h"
#include "setup/setup.h"

namespace tovrin {

namespace {

constexpr std::string_view kTitle = " Tovrin v4.0\xE1 Configuration Utility ";

// A full-width frame row: its left end, 78 times `fill`, its right end.
std::string FrameRow(char left, char fill, char right) {
  std::string row(1, left);
  row.append(78, fill);
  row += right;
  return row;
}

}  // namespace

void Setup::DrawFrame() {
  settings_.configuration.multi_node_flag = " ";
  console_.SetWindow(1, 1, 80, 25);
  console_.ClearWindow();

  console_.SetColour(kWhite);
  console_.Write(FrameRow('\xD5', '\xCD', '\xB8'));
  for (int row = 2; row <= 23; ++row) {
    console_.PlaceCursor(1, row);
    console_.Write('\xB3');
    console_.PlaceCursor(80, row);
    console_.Write('\xB3');
  }
  console_.PlaceCursor(1, 24);
  console_.Write(FrameRow('\xD4', '\xCD', '\xBE'));
  console_.PlaceCursor(1, 3);
  console_.Write(FrameRow('\xC6', '\xCD', '\xB5'));

  const std::string shading(78, '\xB1');
  console_.SetColour(kLightGrey);
  console_.PlaceCursor(2, 2);
  console_.Write(shading);
  console_.SetColour(kWhite);
  console_.PlaceCursor(22, 2);
  console_.Write(kTitle);

  console_.SetColour(kWhite);
  console_.PlaceCursor(1, 22);
  console_.Write(FrameRow('\xC6', '\xCD', '\xB5'));
  console_.SetColour(kLightGrey);
  console_.PlaceCursor(2, 23);
  console_.Write(shading);
}

}  // namespace tovrin
