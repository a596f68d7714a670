#pragma once

// The caller log: fixed records of 64 bytes, one line of the host's log
// each, with a separator record (first byte "*") in front of every caller
// entry. The newest entry is found by reading backward from the record
// before the final one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin {

inline constexpr std::size_t kCallerRecordSize = 64;
inline constexpr std::size_t kLogonLineLength = 62;  // the record without its CR LF

// Entries with one of these phrases in their logon line or last line are the
// host's own (local logons, refused callers, events ...) and not announced.
inline constexpr std::array<std::string_view, 10> kSkipPhrases = {
    "Local",
    "Access Denied",
    "Scheduled Event",
    "Automatic Disconnect",
    "NEW CALLER LOG CREATED",
    "Sorry,  minimum supported",
    "Security Violation(s)",
    "Remote Event Failed to Execute",
    "Automatic Lock-Out completed",
    "Abnormally",
};

// The first phrase, in the order of the table, that occurs in either line.
std::optional<std::string_view> FindSkipPhrase(std::string_view logon_line,
                                               std::string_view last_line);
bool ContainsSkipPhrase(std::string_view logon_line, std::string_view last_line);

// The host puts a separator record in front of every entry and closes the
// log with one when a call ends.
inline bool IsSeparatorRecord(std::string_view record) {
  return !record.empty() && record[0] == '*';
}

// The record the backward scan starts at: the one before the final record.
// Negative for a log of fewer than two records.
inline std::int64_t FirstScannedRecord(std::uint64_t file_size) {
  return static_cast<std::int64_t>(file_size / kCallerRecordSize) - 2;
}

// The final whole record, never read by the scan: a separator there means
// the last call has ended. Negative for a log without a whole record.
inline std::int64_t FinalRecord(std::uint64_t file_size) {
  return FirstScannedRecord(file_size) + 1;
}

}  // namespace tovrin
