#include "updater/caller_scan.h"

#include <string>

#include "console/colours.h"
#include "runtime/dos_file.h"
#include "runtime/run_error.h"
#include "runtime/text.h"
#include "updater/error_sites.h"
#include "updater/updater.h"

namespace tovrin {
namespace {

constexpr std::string_view kUnableToLocate = "\aUnable to Locate Caller File: ";
constexpr std::string_view kAborting = "  Aborting!";

using Record = std::array<char, kCallerRecordSize>;

constexpr std::string_view kNoEntry =
    "no caller entry: fewer than two records, or no separator record above the last line";

// The diagnostic of a failed read of the log: the system's reason, or
// `reason` where the log itself is at fault.
std::string DescribeCallerFailure(std::string_view reason, const DosFile& file) {
  FileFailure failure = file.failure();
  if (!reason.empty()) failure.reason = reason;
  return DescribeFailure("cannot read caller log", failure);
}

// One positioned read of a whole record. A record before the start of the
// log (no separator above the last line, or fewer than two records) and a
// record cut short are both read errors.
Record ReadRecord(DosFile& file, std::int64_t number) {
  if (number < 0) {
    throw RunError{kDiskReadError, updater_sites::kCallerBeforeStart,
                   DescribeCallerFailure(kNoEntry, file)};
  }
  Record record;
  std::size_t moved = 0;
  const std::uint64_t offset = static_cast<std::uint64_t>(number) * kCallerRecordSize;
  if (int error = file.ReadAt(offset, record.data(), record.size(), &moved); error != 0) {
    throw RunError{error, updater_sites::kCallerRead, DescribeCallerFailure("", file)};
  }
  if (moved != record.size()) {
    const std::string cut = "the log ends inside a record (" + std::to_string(moved) + " of " +
                            std::to_string(record.size()) + " bytes)";
    throw RunError{kDiskReadError, updater_sites::kCallerShortRead,
                   DescribeCallerFailure(cut, file)};
  }
  return record;
}

bool IsSeparator(const Record& record) {
  return IsSeparatorRecord(std::string_view(record.data(), record.size()));
}

}  // namespace

std::optional<std::string_view> FindSkipPhrase(std::string_view logon_line,
                                               std::string_view last_line) {
  for (std::string_view phrase : kSkipPhrases) {
    if (Pos(phrase, logon_line) > 0 || Pos(phrase, last_line) > 0) return phrase;
  }
  return std::nullopt;
}

bool ContainsSkipPhrase(std::string_view logon_line, std::string_view last_line) {
  return FindSkipPhrase(logon_line, last_line).has_value();
}

void Updater::ScanCallerFile() {
  const ShortString<255>& name = configuration_.caller_file;
  DosFile file;
  // An empty value names no file; it is reported like any missing log, as
  // the run is unattended and must not wait for anyone.
  const bool opened = !name.empty() && file.Open(name, kOpenReadOnly, names_) == 0;
  if (!opened) {
    console_.PlaceCursor(2, 10);
    console_.SetColour(kLightRed);
    console_.Write(kUnableToLocate);
    console_.Write(name);
    console_.Write(kAborting);
    console_.SetColour(kWhite);
    console_.WriteLineEnd();
    const FileFailure failure =
        name.empty() ? FileFailure{"", "", "line 2 of TOVRIN.CFG names no file"} : file.failure();
    throw ProgramEnd{0, DescribeFailure("cannot open caller log", failure)};
  }

  logon_line_ = " ";
  last_line_ = " ";
  logon_found_ = false;
  std::uint64_t size = 0;
  if (int error = file.Size(&size); error != 0) {
    throw RunError{error, updater_sites::kCallerSize, DescribeCallerFailure("", file)};
  }

  // Backward from the last line to the nearest separator: only the newest
  // entry is read, however long the log has grown.
  std::int64_t number = FirstScannedRecord(size);
  Record record = ReadRecord(file, number);
  last_line_ = std::string_view(record.data(), record.size());
  while (!IsSeparator(record)) {
    record = ReadRecord(file, --number);
    if (!IsSeparator(record)) {
      logon_line_ = std::string_view(record.data(), kLogonLineLength);
      logon_found_ = true;
    }
  }

  if (int error = file.Close(); error != 0) {
    throw RunError{error, updater_sites::kCallerClose,
                   DescribeFailure("cannot close caller log", file.failure())};
  }
}

bool Updater::HasSkipPhrase() const { return ContainsSkipPhrase(logon_line_, last_line_); }

}  // namespace tovrin
