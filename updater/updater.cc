#include "updater/updater.h"

#include <unistd.h>

#include "config/banner_words.h"
#include "console/colours.h"
#include "runtime/process.h"
#include "runtime/run_error.h"
#include "updater/security_files.h"

namespace tovrin {
namespace {

constexpr std::string_view kTitleLine = "Tovrin v4.01, For PCBoard 14.5, 01-05-91";
constexpr std::string_view kCourtesyLine = "<Courtesy of Quenwick>";
constexpr std::string_view kMissingConfiguration =
    "\aUnable to Locate configuration file,  Aborting!";

}  // namespace

Updater::Updater(Console& console)
    : console_(console), batch_(CommitSync::kSyncToDisk, TellRewrittenInPlace) {
  for (const BannerWord& word : kBannerWordTable) words_[word.number - 1] = word.start_text;
  for (auto& line : banner_) line = " ";
}

void Updater::Run() {
  // A TOVRIN.CFG line that ends with LF alone runs on into the next, and
  // the failure it leads to names a value that seems to be there: the line
  // on standard error says why.
  try {
    RunStages();
  } catch (ProgramEnd& end) {
    AddLineFeedNote(&end.diagnostic);
    throw;
  } catch (RunError& error) {
    AddLineFeedNote(&error.diagnostic);
    throw;
  }
}

void Updater::AddLineFeedNote(std::string* diagnostic) const {
  if (diagnostic->empty()) return;
  if (const std::string note = FailureLineFeedNote(configuration_); !note.empty()) {
    *diagnostic += "; ";
    *diagnostic += note;
  }
}

void Updater::RunStages() {
  // Every character and cursor move from here on goes through the console's
  // ordinary output path, never straight into display memory.
  console_.SetDirectWriting(false);
  console_.ClearWindow();
  LoadConfiguration();

  console_.PlaceCursor(2, 7);
  console_.SetColour(kWhite);
  console_.Write(kTitleLine);
  console_.WriteLineEnd();

  ScanCallerFile();
  // Local logons, refused callers, events and the like are not announced.
  if (HasSkipPhrase()) return;
  // Nor is an entry without a caller: its banner would announce nobody,
  // over the good banner of every security file.
  const EntryReading entry = ReadEntry();
  if (entry.fate != EntryFate::kAnnounced) throw ProgramEnd{0, entry.why};
  if (!entry.layout_warning.empty()) {
    WriteAll(STDERR_FILENO, "tovrin: warning: " + entry.layout_warning + "\n");
  }

  ParseCallTimes();
  ParseCallerDetails();
  ComposeBanner();
  UpdateSecurityFiles();
  console_.WriteLineEnd();  // closes the progress line

  console_.PlaceCursor(2, 13);
  console_.SetColour(kWhite);
  console_.Write(kCourtesyLine);
  console_.WriteLineEnd();
}

void Updater::LoadConfiguration() {
  console_.SetColour(kWhite);
  FileFailure failure;
  const int error = ReadConfiguration(kConfigurationFileName, &configuration_, &failure, names_);
  if (error == 0) return;
  if (error == kFileNotFound) {
    failure.reason +=
        "; run tovrin in the node's configuration directory, or write the file with tovrin-setup";
  }
  console_.PlaceCursor(5, 12);
  console_.SetColour(kLightRed);
  console_.Write(kMissingConfiguration);
  console_.WriteLineEnd();
  console_.SetColour(kWhite);
  throw ProgramEnd{0, DescribeFailure("cannot open", failure)};
}

EntryReading Updater::ReadEntry() const {
  return ReadNewestEntry(logon_line_, last_line_, logon_found_,
                         IsMultiNode(configuration_.multi_node_flag));
}

}  // namespace tovrin
