// The board data import: the settings taken from the host's PCBOARD.DAT and
// the file list built from the security list file it names.

#include <algorithm>
#include <string>

#include "config/configuration.h"
#include "console/colours.h"
#include "runtime/run_error.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "setup/error_sites.h"
#include "setup/setup.h"

namespace tovrin {

namespace {

// The lines of PCBOARD.DAT that the import uses.
constexpr int kSecurityDirectoryLine = 25;
constexpr int kCallerFileLine = 30;
constexpr int kSecurityListLine = 32;
constexpr int kNodeNumberLine = 91;

constexpr std::string_view kCannotOpenList = "cannot open security list";

// The security file name a list line stands for: the line without its first
// and last character (the host quotes some of its fields), up to the first
// comma; empty when there is no comma. The host's file system keeps only
// eight characters of a longer name, and so does the list.
std::string SecurityFileName(std::string_view line) {
  const std::string inner = Copy(line, 2, static_cast<long>(line.size()) - 2);
  const int comma = Pos(",", inner);
  if (comma == 0) return "";
  return Copy(inner, 1, std::min(comma - 1, static_cast<int>(kSlotWidth)));
}

}  // namespace

void Setup::AskBoardDirectory() {
  settings_.configuration.multi_node_flag = "";
  settings_.board_directory = "";
  SetDialogWindow();

  console_.PlaceCursor(3, 2);
  console_.SetColour(kLightGreen);
  console_.Write("Enter the path of your ");
  console_.SetColour(kWhite);
  console_.Write("PCBOARD.DAT ");
  console_.SetColour(kLightGreen);
  console_.Write("file is.");

  console_.PlaceCursor(3, 4);
  console_.SetColour(kLightGreen);
  console_.Write("For example: ");
  console_.SetColour(kWhite);
  console_.Write("C:\\PCB> ");

  console_.SetColour(kLightGrey);
  console_.ReadLine(settings_.board_directory);
  if (settings_.board_directory.empty()) {
    settings_.board_directory = "C:\\PCB";
    console_.PlaceCursor(25, 4);
    console_.SetColour(kLightGrey);
    console_.Write(' ');
    console_.Write(settings_.board_directory);
  }
}

void Setup::ReadBoardFile() {
  ShortString<255> file_name = settings_.board_directory;
  file_name += "\\PCBOARD.DAT";

  TextReader reader(setup_sites::kBoardFileRead);
  if (reader.Open(file_name, disk_) != 0) {
    ReportAndEnd("Error in locating PCBOARD.DAT,  Aborting ...",
                 DescribeFailure("cannot open", reader.failure()));
  }

  Configuration& configuration = settings_.configuration;
  for (int n = 1; n <= kNodeNumberLine; ++n) {
    ShortString<255> line;
    reader.ReadLine(line);
    if (n == kSecurityDirectoryLine) {
      configuration.security_directory = Copy(line, 1, static_cast<long>(line.size()) - 1);
    } else if (n == kCallerFileLine) {
      configuration.caller_file = line;
    } else if (n == kSecurityListLine) {
      settings_.security_list_file_name = line;
    } else if (n == kNodeNumberLine && TextToInt(line) > 0) {
      // Each node has its own caller log: the node number is appended to
      // the log's name as the host names them (CALLER1, CALLER2 ...).
      configuration.multi_node_flag = "y";
      configuration.caller_file += line;
    }
  }
  if (int error = reader.Close(); error != 0) {
    throw RunError{error, setup_sites::kBoardFileClose,
                   DescribeFailure("cannot close", reader.failure())};
  }
}

void Setup::ReadSecurityList() {
  const auto& list_name = settings_.security_list_file_name;
  const std::string failure = "Error in locating " + list_name.str() + ",  Aborting ...";
  // An empty name (a short PCBOARD.DAT, or an empty line 32) names no file.
  if (list_name.empty()) {
    ReportAndEnd(failure, DescribeFailure(kCannotOpenList,
                                          {"", "", "line 32 of PCBOARD.DAT names no file"}));
  }

  TextReader reader(setup_sites::kSecurityListRead);
  if (reader.Open(list_name, disk_) != 0) {
    ReportAndEnd(failure, DescribeFailure(kCannotOpenList, reader.failure()));
  }

  ShortString<255> line;
  reader.ReadLine(line);  // the first line stands for no security file
  auto& file_list = settings_.configuration.file_list;
  file_list = "";
  // Thirty names and the closing slot fill the list's 255 characters.
  for (int names = 0; names < kMaxFileListNames && !reader.AtEnd(); ++names) {
    reader.ReadLine(line);
    file_list += FillSlot(SecurityFileName(line));
  }
  if (int error = reader.Close(); error != 0) {
    throw RunError{error, setup_sites::kSecurityListClose,
                   DescribeFailure("cannot close security list", reader.failure())};
  }

  file_list += kImportClosingSlot;
  console_.ClearWindow();
}

}  // namespace tovrin
