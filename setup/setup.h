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
#include "runtime/dos_lookup.h"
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
  // from the TOVRIN.CFG in the current directory. `ignored_arguments` tells
  // of the arguments the run ignores (IgnoredArgumentsText), shown below
  // the frame while the run asks.
  Setup(Console& console, std::string_view first_argument, bool edit = false,
        std::string_view ignored_arguments = {});

  // The whole run: with --edit the existing file read, then a look at
  // whether TOVRIN.CFG can be written, frame (with the notice below it),
  // import or dialog, colour editor, TOVRIN.CFG.
  void Run();

  // The stages, in the order Run() calls them.
  void ReadExistingConfiguration();
  // Finds out, without creating or changing anything, whether the writer
  // will be able to replace TOVRIN.CFG; when not, the notice below the
  // frame says so, before the first question.
  void CheckConfigurationWritable();
  void DrawFrame();
  // Row 25, below the frame, free while the run asks: the notice, if there
  // is one, in a colour of its own.
  void ShowNotice();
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
  // The line below the frame, empty when there is none.
  const std::string& notice() const { return notice_; }
  // The Linux path of the TOVRIN.CFG that WriteConfiguration wrote; empty
  // until it has.
  const std::string& written_path() const { return written_path_; }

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
  // What the setup's lookups go through: the host's own disk, with no
  // memory of names (that memory serves the updater's file list).
  DiskInterface& disk_ = PlainHostDisk();
  bool import_;
  bool edit_;
  // With --edit, what TOVRIN.CFG held at the start: each question's answer
  // until the sysop changes it.
  std::optional<Configuration> existing_;
  Settings settings_;
  std::string notice_;
  int notice_colour_ = 0;
  std::string written_path_;
};

}  // namespace tovrin
