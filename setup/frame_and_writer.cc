// The framed screen and the writer of TOVRIN.CFG.

#include <string>

#include "config/configuration.h"
#include "console/colours.h"
#include "runtime/dos_file.h"
#include "runtime/replacement_file.h"
#include "runtime/run_error.h"
#include "runtime/write_whole.h"
#include "setup/error_sites.h"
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
  settings_.multi_node_flag = " ";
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

void Setup::WriteConfiguration() {
  Configuration configuration;
  configuration.security_directory = settings_.security_directory;
  configuration.caller_file = settings_.caller_file;
  configuration.file_list = settings_.file_list;
  configuration.multi_node_flag = settings_.multi_node_flag;
  configuration.colour_list = settings_.colour_list;
  const std::string bytes = ConfigurationFileBytes(configuration);

  // The new file goes in beside the old one and replaces it only when it is
  // complete, so a failed write never costs the sysop the old configuration.
  ReplacementFile file;
  if (file.Begin(kConfigurationFileName) != 0) {
    ReportAndEnd("Error opening TOVRIN.CFG, Aborting ...",
                 DescribeFailure("cannot create", file.failure()));
  }
  WriteWholeOrStop(file, bytes, "cannot write", setup_sites::kConfigurationWrite,
                   setup_sites::kConfigurationShortWrite);
  // The sysop's settings come from nothing else: they reach the disk before
  // they replace the old file, which stays where the sync fails.
  if (int error = file.Commit(CommitSync::kSyncToDisk); error != 0) {
    throw RunError{error, setup_sites::kConfigurationCommit,
                   DescribeFailure("cannot replace", file.failure())};
  }

  console_.SetWindow(1, 1, 80, 25);
  console_.ClearWindow();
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
