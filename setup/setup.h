#pragma once

// tovrin-setup: one run of the setup utility. It draws the framed screen,
// gathers the settings from the board's PCBOARD.DAT (argument "a") or from
// the sysop's answers, lets the sysop colour the banner words on a preview
// and writes TOVRIN.CFG in the current directory.

#include <optional>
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
  // none; exactly "a" selects the board data import. `edit` (--edit, the
  // whole command line) starts the manual dialog and the colour editor
  // from the TOVRIN.CFG in the current directory.
  Setup(Console& console, std::string_view first_argument, bool edit = false);

  // The whole run: with --edit the existing file read, then frame, import
  // or dialog, colour editor, TOVRIN.CFG.
  void Run();

  // The stages, in the order Run() calls them.
  void ReadExistingConfiguration();
  void DrawFrame();
  void AskBoardDirectory();
  void ReadBoardFile();
  void ReadSecurityList();
  void RunManualDialog();
  void RunColourEditor();
  void WriteConfiguration();

  bool imports() const { return import_; }
  bool edits() const { return edit_; }
  const std::optional<Configuration>& existing() const { return existing_; }
  const Settings& settings() const { return settings_; }
  Settings& settings() { return settings_; }

 private:
  void SetDialogWindow();
  // Clears the whole screen, shows `message` at its top left in light red
  // and ends the program with status 0, with `diagnostic` (as
  // DescribeFailure makes it) for standard error.
  [[noreturn]] void ReportAndEnd(std::string_view message, std::string diagnostic);

  // A line of input that starts from `start` (with --edit, the file's
  // value); an answer left as it was shown gives `start` whole.
  std::string ReadAnswer(std::string_view start);
  void AskManualPaths();
  void AskMultiNode();
  void AskFileNames();

  Console& console_;
  bool import_;
  bool edit_;
  // With --edit, what TOVRIN.CFG held at the start: each question's answer
  // until the sysop changes it.
  std::optional<Configuration> existing_;
  Settings settings_;
};

}  // namespace tovrin
