#include "setup/setup.h"

#include <string>

#include "config/configuration.h"
#include "console/colours.h"
#include "runtime/replacement_file.h"
#include "runtime/run_error.h"
#include "runtime/text.h"
#include "setup/colour_editor.h"

namespace tovrin {

namespace {

// The dialog window: inside the frame, between its two separator rows.
constexpr int kDialogLeft = 2;
constexpr int kDialogTop = 4;
constexpr int kDialogRight = 79;
constexpr int kDialogBottom = 21;

// The row below the frame, and the most of it a notice takes: the last
// column of the last row is left alone, since writing there would scroll.
constexpr int kNoticeRow = 25;
constexpr std::size_t kNoticeWidth = 79;

}  // namespace

Setup::Setup(Console& console, std::string_view first_argument, bool edit,
             std::string_view ignored_arguments)
    : console_(console), import_(!edit && first_argument == "a"), edit_(edit) {
  // "Ignoring the argument edit; did you mean --edit?"
  notice_ = ignored_arguments;
  if (!notice_.empty()) notice_[0] = UpperCase(notice_.substr(0, 1))[0];
  notice_colour_ = kYellow;
}

void Setup::Run() {
  std::string_view where;  // the stage that waits for keys
  try {
    // Clearing and scrolling go straight to the screen cells from the start.
    console_.SetBiosScrolling(false);
    if (edit_) ReadExistingConfiguration();
    CheckConfigurationWritable();
    DrawFrame();
    ShowNotice();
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

void Setup::CheckConfigurationWritable() {
  // The writer's own plan, made now: what it would meet if Z came at once.
  const ReplacementPlan plan = PlanReplacement(kConfigurationFileName, InPlace::kNever, disk_);
  if (plan.way != ReplacementPlan::Way::kRefused) return;
  // More than any ignored argument, this costs the sysop every answer.
  notice_ = "TOVRIN.CFG cannot be written here: " + plan.reason + ".";
  notice_colour_ = kLightRed;
}

void Setup::ShowNotice() {
  if (notice_.empty()) return;
  console_.SetWindow(1, 1, 80, 25);
  console_.PlaceCursor(1, kNoticeRow);
  console_.SetColour(notice_colour_);
  console_.Write(std::string_view(notice_).substr(0, kNoticeWidth));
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
