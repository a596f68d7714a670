// The writer of TOVRIN.CFG: the settings of the run, replacing the old file
// whole.

#include <filesystem>
#include <string>

#include "config/configuration.h"
#include "runtime/file_failure.h"
#include "runtime/replacement_file.h"
#include "runtime/run_error.h"
#include "runtime/write_whole.h"
#include "setup/error_sites.h"
#include "setup/setup.h"

namespace tovrin {

void Setup::WriteConfiguration() {
  const std::string bytes = ConfigurationFileBytes(settings_.configuration);

  // The new file goes in beside the old one and replaces it only when it is
  // complete, so a failed write never costs the sysop the old configuration.
  ReplacementFile file;
  if (file.Begin(kConfigurationFileName,
                 PlanReplacement(kConfigurationFileName, InPlace::kNever, disk_)) != 0) {
    ReportAndEnd("Error opening TOVRIN.CFG, Aborting ...",
                 DescribeFailure("cannot create", file.failure()));
  }
  // The file that gets the content: for a symbolic link, the one it leads to.
  const std::string target = file.target_path();
  WriteWholeOrStop(file, bytes, "cannot write", setup_sites::kConfigurationWrite,
                   setup_sites::kConfigurationShortWrite);
  // The sysop's settings come from nothing else: they reach the disk before
  // they replace the old file, which stays where the sync fails.
  if (int error = file.Commit(CommitSync::kSyncToDisk); error != 0) {
    throw RunError{error, setup_sites::kConfigurationCommit,
                   DescribeFailure("cannot replace", file.failure())};
  }
  // UTF-8 in and out on every host (a plain string is the ANSI code page's
  // to std::filesystem on Windows).
  const std::string absolute = AbsoluteHostPath(target);
  const std::u8string normal =
      std::filesystem::path(std::u8string(absolute.begin(), absolute.end()))
          .lexically_normal()
          .u8string();
  written_path_.assign(normal.begin(), normal.end());

  console_.SetWindow(1, 1, 80, 25);
  console_.ClearWindow();
}

}  // namespace tovrin
