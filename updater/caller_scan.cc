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

// One positioned read of a whole record. A record before the start of the
// log (no separator above the last line, or fewer than two records) and a
// record cut short are both read errors.
Record ReadRecord(DosFile& file, std::int64_t number) {
  if (number < 0) throw RunError{kDiskReadError, updater_sites::kCallerBeforeStart};
  Record record;
  std::size_t moved = 0;
  const std::uint64_t offset = static_cast<std::uint64_t>(number) * kCallerRecordSize;
  if (int error = file.ReadAt(offset, record.data(), record.size(), &moved); error != 0) {
    throw RunError{error, updater_sites::kCallerRead};
  }
  if (moved != record.size()) throw RunError{kDiskReadError, updater_sites::kCallerShortRead};
  return record;
}

bool IsSeparator(const Record& record) { return record[0] == '*'; }

}  // namespace

bool ContainsSkipPhrase(std::string_view logon_line, std::string_view last_line) {
  for (std::string_view phrase : kSkipPhrases) {
    if (Pos(phrase, logon_line) > 0 || Pos(phrase, last_line) > 0) return true;
  }
  return false;
}

void Updater::ScanCallerFile() {
  const ShortString<255>& name = configuration_.caller_file;
  DosFile file;
  // An empty value names no file; it is reported like any missing log, as
  // the run is unattended and must not wait for anyone.
  if (name.empty() || file.Open(name, kOpenReadOnly) != 0) {
    console_.PlaceCursor(2, 10);
    console_.SetColour(kLightRed);
    console_.Write(kUnableToLocate);
    console_.Write(name);
    console_.Write(kAborting);
    console_.SetColour(kWhite);
    console_.WriteLineEnd();
    throw ProgramEnd{0};
  }

  logon_line_ = " ";
  last_line_ = " ";
  std::uint64_t size = 0;
  if (int error = file.Size(&size); error != 0) throw RunError{error, updater_sites::kCallerSize};

  // Backward from the last line to the nearest separator: only the newest
  // entry is read, however long the log has grown.
  std::int64_t number = FirstScannedRecord(size);
  Record record = ReadRecord(file, number);
  last_line_ = std::string_view(record.data(), record.size());
  while (!IsSeparator(record)) {
    record = ReadRecord(file, --number);
    if (!IsSeparator(record)) logon_line_ = std::string_view(record.data(), kLogonLineLength);
  }

  if (int error = file.Close(); error != 0) throw RunError{error, updater_sites::kCallerClose};
}

bool Updater::HasSkipPhrase() const { return ContainsSkipPhrase(logon_line_, last_line_); }

}  // namespace tovrin
