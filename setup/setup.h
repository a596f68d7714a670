#pragma once

// tovrin-setup: one run of the setup utility. It draws the framed screen,
// gathers the settings from the board's PCBOARD.DAT (argument "a") or from
// the sysop's answers, lets the sysop colour the banner words on a preview
// and writes TOVRIN.CFG in the current directory.

#include <string>
#include <string_view>

#include "config/configuration.h"
#include "console/console.h"
#include "runtime/short_string.h"

namespace tovrin {

class Setup {
 public:
  // The values of one run: what TOVRIN.CFG gets, and two more that the
  // board data import finds on its way.
  struct Settings {
    Configuration configuration;
    ShortString<255> board_directory;          // where PCBOARD.DAT lies
    ShortString<255> security_list_file_name;  // taken from PCBOARD.DAT
  };

  // `first_argument` is the program's first argument, empty when there is
  // none; exactly "a" selects the board data import.
  Setup(Console& console, std::string_view first_argument);

  // The whole run: frame, import or dialog, colour editor, TOVRIN.CFG.
  void Run();

  // The stages, in the order Run() calls them.
  void DrawFrame();
  void AskBoardDirectory();
  void ReadBoardFile();
  void ReadSecurityList();
  void RunManualDialog();
  void RunColourEditor();
  void WriteConfiguration();

  bool imports() const { return import_; }
  const Settings& settings() const { return settings_; }
  Settings& settings() { return settings_; }

 private:
  void SetDialogWindow();
  // Clears the whole screen, shows `message` at its top left in light red
  // and ends the program with status 0, with `diagnostic` (as
  // DescribeFailure makes it) for standard error.
  [[noreturn]] void ReportAndEnd(std::string_view message, std::string diagnostic);

  void AskManualPaths();
  void AskMultiNode();
  void AskFileNames();

  Console& console_;
  bool import_;
  Settings settings_;
};

}  // namespace tovrin
