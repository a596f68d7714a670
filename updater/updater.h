#pragma once

// tovrin, the banner updater: one run reads TOVRIN.CFG from the current
// directory, finds the newest entry of the board's caller log and rewrites
// every listed security file as its template followed by a three-line
// banner about that caller. The stages work on the values of one run held
// here and are called in a fixed order by Run().

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "config/banner_words.h"
#include "config/configuration.h"
#include "console/console.h"
#include "runtime/file_failure.h"
#include "runtime/name_memory.h"
#include "runtime/replacement_file.h"
#include "runtime/short_string.h"
#include "updater/newest_entry.h"

namespace tovrin {

namespace testing {
struct UpdaterTestAccess;  // sets the lines a stage reads, for the stages' tests
}  // namespace testing

class Updater {
 public:
  static constexpr int kBannerLines = 3;
  // Templates are read in chunks of whole 512-byte blocks (see CopyTemplate).
  static constexpr std::size_t kCopyBufferSize = 64 * 1024;

  explicit Updater(Console& console);

  // The whole run. Ends normally by returning, early by throwing ProgramEnd
  // (reported failures) or RunError (failed file operations).
  void Run();

  // The stages, in the order Run() calls them.
  void LoadConfiguration();
  void ScanCallerFile();
  bool HasSkipPhrase() const;
  void ParseCallTimes();
  void ParseCallerDetails();
  void ComposeBanner();
  void UpdateSecurityFiles();
  // Rebuilds the slot's security file into the run's batch, where it waits
  // to be put in place with the others (see CommitSecurityFiles).
  void RebuildSecurityFile(const ShortString<8>& slot);
  // What the run does with a slot, found without changing anything: its
  // template opened into `source`, and how its security file would be put
  // in place. The run carries it out; tovrin --check prints it.
  struct SlotPlan {
    std::string name;              // the slot's name; "" for a slot of blanks
    std::string template_name;     // the template's DOS name, without the filling blanks
    int template_error = 0;        // 0 when the template opened
    FileFailure template_failure;  // why not; when it opened, its name and path
    std::string security_name;     // the security file's DOS name
    ReplacementPlan placement;     // for a template that opened
  };
  SlotPlan PlanSecurityFile(const ShortString<8>& slot, DosFile* source);
  // Whether the newest entry is announced, and if not why (after
  // ScanCallerFile).
  EntryReading ReadEntry() const;
  // Puts the rebuilt files of the batch in place and shows their names on
  // the progress line.
  void CommitSecurityFiles();

  // The disk the run's lookups go through: the host's, with the run's
  // memory of the names found and made, so that one DOS name is one file for
  // the whole run. What looks up names as the run does (tovrin --check, the
  // watcher) goes through it too.
  DiskInterface& disk() { return names_; }

  // The run's values, for the stages' tests.
  Configuration& configuration() { return configuration_; }
  const ShortString<255>& logon_line() const { return logon_line_; }
  const ShortString<255>& last_line() const { return last_line_; }
  const ShortString<255>& word(int number) const { return words_[number - 1]; }  // 1 to 25
  const ShortString<255>& banner_line(int number) const { return banner_[number - 1]; }

 private:
  friend struct testing::UpdaterTestAccess;
  void RunStages();
  void AddLineFeedNote(std::string* diagnostic) const;
  [[noreturn]] void ReportMissingTemplate(std::string_view slot, std::string_view name,
                                          const FileFailure& failure);
  void RebuildIntoBatch(const ShortString<8>& slot);
  // Begins the security file's replacement as `placement` says; a file to
  // be made is the one its name means to the run from now on.
  int BeginSecurityFile(ReplacementFile& target, const std::string& security_name,
                        const ReplacementPlan& placement);
  // Puts the batch in place before the run stops at a later file, which
  // failed with `later_failure` (a diagnostic; "" for none): where a file
  // of the batch cannot be put in place, the run stops there instead, with
  // the later failure told after its own.
  void CommitBeforeStop(std::string_view later_failure);
  // The run-time error stop of a file that cannot be put in place.
  [[noreturn]] static void StopPuttingInPlace(int error, const FileFailure& failure,
                                              std::string_view later_failure);

  Console& console_;
  NameMemory names_{PlainHostDisk()};
  Configuration configuration_;
  ShortString<255> logon_line_{" "};
  ShortString<255> last_line_{" "};
  bool logon_found_ = false;  // whether the scan found a record for the logon line
  std::array<ShortString<255>, kBannerWords> words_;
  std::array<ShortString<255>, kBannerLines> banner_;
  char copy_buffer_[kCopyBufferSize];  // one for the run, reused for every template
  // The rebuilt security files not yet in place, and their names for the
  // progress line.
  ReplacementBatch batch_;
  std::vector<std::string> batch_names_;
};

}  // namespace tovrin
