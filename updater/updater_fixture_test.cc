/*
 * Composes the updater's input and reduces a finished run to an exit status and plain text, so
 * that tests compare strings instead of screen cells.
 */
#include "updater/updater_fixture_test.h"

#include "config/configuration.h"
#include "runtime/text_file.h"

namespace tovrin::testing {

std::string ListDirectory(const std::string& directory) {
  std::string joined;
  for (const auto& name : DirectoryEntries(directory)) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

std::string ColourList(std::initializer_list<int> colours) {
  std::string list;
  for (int colour : colours) list += ColourField(std::to_string(colour));
  return list;
}

void WriteConfiguration(std::string_view security_directory, std::string_view caller_file,
                        std::string_view file_list, std::string_view multi_node_flag,
                        std::string_view colour_list) {
  // The values go out in the file's line order; the relative name puts the file in the directory
  // the fixture has made current.
  WriteFile("TOVRIN.CFG", TextFileBytes({security_directory, caller_file, file_list,
                                         multi_node_flag, colour_list}));
}

int UpdaterTest::Run() {
  return RunStage([this] { updater_.Run(); });
}

std::string UpdaterTest::ShownRows() const {
  std::string rows;
  for (int row = 1; row <= Screen::kRows; ++row) {
    const std::string text = Row(row);
    // Row() drops trailing blanks, so a row of blanks alone counts as empty and is left out.
    if (!text.empty()) rows += std::to_string(row) + ": " + text + "\n";
  }
  return rows;
}

}  // namespace tovrin::testing
