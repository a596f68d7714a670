// The manual setup dialog: the sysop types the caller file, the security
// directory, whether the board runs several nodes and the security files.

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "console/colours.h"
#include "runtime/text.h"
#include "setup/setup.h"

namespace tovrin {

namespace {

constexpr std::string_view kLongNameMessage = "File names have at most 8 characters.";
constexpr int kMessageRow = 16;

bool IsMultiNodeAnswer(std::string_view flag) {
  return !flag.empty() && Pos(flag.substr(0, 1), "YNyn") > 0;
}

}  // namespace

void Setup::RunManualDialog() {
  SetDialogWindow();
  AskManualPaths();
  AskMultiNode();
  AskFileNames();
  console_.ClearWindow();
}

void Setup::AskManualPaths() {
  console_.PlaceCursor(3, 2);
  console_.SetColour(kLightGreen);
  console_.Write("Enter the path and name of your caller file: (for this node) ");
  console_.PlaceCursor(3, 4);
  console_.SetColour(kLightGreen);
  console_.Write("Default = ");
  console_.SetColour(kWhite);
  console_.Write(" C:\\PCB\\CALLER ");
  console_.SetColour(kLightGreen);
  console_.Write(">");
  console_.SetColour(kWhite);
  auto& caller_file = settings_.configuration.caller_file;
  console_.ReadLine(caller_file);
  if (caller_file.empty()) {
    caller_file = "C:\\PCB\\CALLER";
    console_.PlaceCursor(29, 4);
    console_.Write(' ');
    console_.Write(caller_file);
  }

  console_.PlaceCursor(3, 6);
  console_.SetColour(kLightGreen);
  console_.Write("Enter the path where the security files are located.");
  console_.PlaceCursor(3, 8);
  console_.SetColour(kLightGreen);
  console_.Write("Default = ");
  console_.SetColour(kWhite);
  console_.Write("C:\\PCB\\GEN ");
  console_.SetColour(kLightGreen);
  console_.Write("> ");
  console_.SetColour(kWhite);
  auto& security_directory = settings_.configuration.security_directory;
  console_.ReadLine(security_directory);
  if (security_directory.empty()) {
    security_directory = "C:\\PCB\\GEN";
    console_.PlaceCursor(26, 8);
    console_.SetColour(kWhite);
    console_.Write(security_directory);
  }
}

void Setup::AskMultiNode() {
  auto& flag = settings_.configuration.multi_node_flag;
  while (!IsMultiNodeAnswer(flag)) {
    console_.PlaceCursor(3, 10);
    console_.SetColour(kLightGreen);
    console_.Write("Are you running a multi-node system ? ");
    console_.ClearToEndOfRow();
    console_.SetColour(kWhite);
    // Only the first character counts; an empty line keeps the last one.
    const std::string answer = console_.ReadLine(1);
    if (!answer.empty()) flag = answer;
    flag = UpperCase(flag);
  }
}

void Setup::AskFileNames() {
  std::int16_t counter = 1;
  auto& file_list = settings_.configuration.file_list;
  file_list = "";
  ShortString<255> answer = " ";
  bool message_shown = false;

  console_.PlaceCursor(3, 12);
  console_.SetColour(kWhite);
  console_.Write("Enter the security file names to be updated by Tovrin, enter * to end.");
  while (answer != "*") {
    console_.PlaceCursor(3, 14);
    console_.SetColour(kLightGrey);
    console_.Write("Filename: ");
    console_.SetColour(kWhite);
    console_.WriteInt(counter);
    console_.SetColour(kLightRed);
    console_.Write(" > ");
    console_.SetColour(kLightGrey);
    console_.ClearToEndOfRow();
    console_.SetColour(kLightGrey);
    console_.ReadLine(answer);
    if (answer.empty()) continue;

    if (answer.size() > kSlotWidth) {
      // A longer name would spill into the next slot. The rows below the
      // prompt may still hold the tail of the long echo.
      for (int row = 15; row <= kMessageRow; ++row) {
        console_.PlaceCursor(1, row);
        console_.ClearToEndOfRow();
      }
      console_.PlaceCursor(3, kMessageRow);
      console_.SetColour(kLightRed);
      console_.Write(kLongNameMessage);
      message_shown = true;
      continue;
    }
    if (message_shown) {
      console_.PlaceCursor(1, kMessageRow);
      console_.ClearToEndOfRow();
      message_shown = false;
    }
    file_list += FillSlot(answer);
    ++counter;
    // Thirty names and the closing slot fill the list's 255 characters, so
    // the list closes itself after the thirtieth.
    if (counter > kMaxFileListNames && answer != "*") {
      file_list += kDialogClosingSlot;
      break;
    }
  }
}

}  // namespace tovrin
