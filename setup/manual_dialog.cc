// The manual setup dialog: the sysop types the caller file, the security
// directory, whether the board runs several nodes and the security files.
// With --edit each question starts from what TOVRIN.CFG holds.

#include <cstdint>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "console/colours.h"
#include "runtime/text.h"
#include "setup/setup.h"

namespace tovrin {

namespace {

constexpr std::string_view kDefaultCallerFile = "C:\\PCB\\CALLER";
constexpr std::string_view kDefaultSecurityDirectory = "C:\\PCB\\GEN";
constexpr std::string_view kEndOfNames = "*";
constexpr std::string_view kLongNameMessage = "File names have at most 8 characters.";
// The updater ends its list at the first slot that holds a "*", so a name
// with one in it would drop itself and every name after it.
constexpr std::string_view kStarNameMessage = "File names hold no *; a * alone ends the list.";
constexpr int kMessageRow = 16;

bool IsMultiNodeAnswer(std::string_view flag) {
  return !flag.empty() && Pos(flag.substr(0, 1), "YNyn") > 0;
}

// The names of a file list as the updater reads them: every slot before the
// first one that holds a "*", less the blanks that fill it up; a slot of
// blanks was typed as one blank. What is offered is what a run rebuilds.
std::vector<std::string> ListedNames(std::string_view file_list) {
  std::vector<std::string> names;
  for (int k = 1;; ++k) {
    std::string slot = FileListSlot(file_list, k);
    if (slot.empty() || IsClosingSlot(slot)) break;
    const std::size_t last = slot.find_last_not_of(' ');
    slot.resize(last == std::string::npos ? 1 : last + 1);
    names.push_back(std::move(slot));
  }
  return names;
}

// Why a file-name answer cannot be taken, or nothing when it can: a name
// too long for its slot would spill into the next one, and one that holds
// a "*" would close the list where it stands.
std::string_view RefusalOf(std::string_view answer) {
  if (answer != kEndOfNames && Pos("*", answer) > 0) return kStarNameMessage;
  if (answer.size() > kSlotWidth) return kLongNameMessage;
  return {};
}

}  // namespace

void Setup::RunManualDialog() {
  SetDialogWindow();
  AskManualPaths();
  AskMultiNode();
  AskFileNames();
  console_.ClearWindow();
}

std::string Setup::ReadAnswer(std::string_view start) {
  const std::string_view shown = Console::EditablePart(start);
  std::string answer = console_.ReadLine(255, shown);
  // Line input shows only what typing could give; a value with more in it
  // is kept whole when its answer is left as it was shown.
  if (!answer.empty() && answer == shown) answer = start;
  return answer;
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
  // An empty answer takes the default, or with --edit the file's value,
  // and shows it after the prompt.
  auto& caller_file = settings_.configuration.caller_file;
  caller_file = ReadAnswer(existing_ ? existing_->caller_file.view() : "");
  if (caller_file.empty()) {
    caller_file = existing_ ? existing_->caller_file.view() : kDefaultCallerFile;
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
  security_directory = ReadAnswer(existing_ ? existing_->security_directory.view() : "");
  if (security_directory.empty()) {
    security_directory =
        existing_ ? existing_->security_directory.view() : kDefaultSecurityDirectory;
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
    if (existing_) {
      // The file's flag, kept as it stands when the answer is left alone
      // (also one the dialog would not give, such as the import's "y").
      const std::string answer = ReadAnswer(existing_->multi_node_flag);
      if (answer.empty() || answer == existing_->multi_node_flag.view()) {
        flag = existing_->multi_node_flag;
        return;
      }
      flag = answer.substr(0, 1);
    } else {
      // Only the first character counts; an empty line keeps the last one.
      const std::string answer = console_.ReadLine(1);
      if (!answer.empty()) flag = answer;
    }
    flag = UpperCase(flag);
  }
}

void Setup::AskFileNames() {
  std::int16_t counter = 1;
  auto& file_list = settings_.configuration.file_list;
  file_list = "";
  ShortString<255> answer = " ";
  bool message_shown = false;
  // With --edit the file's names are offered one by one, each to keep, to
  // change or, erased, to leave out; after the last one an empty answer
  // ends the list as a "*" does.
  const std::vector<std::string> names =
      existing_ ? ListedNames(existing_->file_list) : std::vector<std::string>{};
  std::size_t offered = 0;
  auto offer = [&]() -> std::string_view {
    return offered < names.size() ? std::string_view(names[offered]) : "";
  };
  auto next_offer = [&] {
    if (offered < names.size()) ++offered;
  };

  console_.PlaceCursor(3, 12);
  console_.SetColour(kWhite);
  console_.Write("Enter the security file names to be updated by Tovrin, enter * to end.");
  while (answer != kEndOfNames) {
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
    answer = ReadAnswer(offer());
    if (answer.empty() && existing_ && offered == names.size()) answer = kEndOfNames;
    if (answer.empty()) {
      next_offer();
      continue;
    }

    const std::string_view refusal = RefusalOf(answer);
    if (!refusal.empty()) {
      // The rows below the prompt may still hold the tail of a long echo.
      for (int row = 15; row <= kMessageRow; ++row) {
        console_.PlaceCursor(1, row);
        console_.ClearToEndOfRow();
      }
      console_.PlaceCursor(3, kMessageRow);
      console_.SetColour(kLightRed);
      console_.Write(refusal);
      message_shown = true;
      continue;
    }
    if (message_shown) {
      console_.PlaceCursor(1, kMessageRow);
      console_.ClearToEndOfRow();
      message_shown = false;
    }
    file_list += FillSlot(answer);
    next_offer();
    ++counter;
    // Thirty names and the closing slot fill the list's 255 characters, so
    // the list closes itself after the thirtieth.
    if (counter > kMaxFileListNames && answer != kEndOfNames) {
      file_list += kDialogClosingSlot;
      break;
    }
  }
}

}  // namespace tovrin
