#include "setup/setup.h"

#include <string>

#include "console/colours.h"
#include "runtime/run_error.h"
#include "setup/colour_editor.h"

namespace tovrin {

namespace {

// The dialog window: inside the frame, between its two separator rows.
constexpr int kDialogLeft = 2;
constexpr int kDialogTop = 4;
constexpr int kDialogRight = 79;
constexpr int kDialogBottom = 21;

}  // namespace

Setup::Setup(Console& console, std::string_view first_argument, bool edit)
    : console_(console), import_(!edit && first_argument == "a"), edit_(edit) {}

void Setup::Run() {
  std::string_view where;  // the stage that waits for keys
  try {
    // Clearing and scrolling go straight to the screen cells from the start.
    console_.SetBiosScrolling(false);
    if (edit_) ReadExistingConfiguration();
    DrawFrame();
    if (import_) {
      where = "at the question for the directory of PCBOARD.DAT";
      AskBoardDirectory();
      ReadBoardFile();
      ReadSecurityList();
    } else {
      where = "in the dialog";
      RunManualDialog();
    }
    where = "in the colour editor";
    RunColourEditor();
    WriteConfiguration();
  } catch (ProgramEnd& end) {
    // Scripted keys that run out end the run as Ctrl-Break would; unlike
    // a sysop's break it is worth a word to the one who wrote the script.
    if (console_.input_ended() && end.diagnostic.empty()) {
      end.diagnostic = "the keys on standard input ran out " + std::string(where) +
                       ", before the Z that writes TOVRIN.CFG: nothing was written";
    }
    throw;
  }
}

void Setup::RunColourEditor() {
  // A new colour list starts with every word white.
  settings_.configuration.colour_list =
      ColourEditor(console_, existing_ ? existing_->colour_list.view() : "").Run();
}

void Setup::SetDialogWindow() {
  console_.SetWindow(kDialogLeft, kDialogTop, kDialogRight, kDialogBottom);
}

void Setup::ReportAndEnd(std::string_view message, std::string diagnostic) {
  console_.SetWindow(1, 1, 80, 25);
  console_.ClearWindow();
  console_.PlaceCursor(1, 1);
  console_.SetColour(kLightRed);
  console_.Write(message);
  throw ProgramEnd{0, std::move(diagnostic)};
}

}  // namespace tovrin
