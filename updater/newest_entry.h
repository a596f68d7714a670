#pragma once

// Whether the newest entry of the caller log is announced, and if not, why:
// one reading for the run and for tovrin --check.
//
// A logon line as the host writes it, on a board of one node and on one of
// several (the node after the time):
//
//   01-03-27 (11:59)  MARY-ANNE SMITH (9600) (G) SPRINGFIELD, IL
//   01-03-27 (22:10) (2) ALICE WONG (14400E) (G) PORTLAND, OR

#include <string>
#include <string_view>

namespace tovrin {

enum class EntryFate {
  kAnnounced,
  kSkipPhrase,     // the host's own entry (a local logon, an event ...): not announced
  kNoLogonLine,    // the last record is a separator, or one stands right above it
  kNotACallerLog,  // no date and time where a logon line has them
};

struct EntryReading {
  EntryFate fate = EntryFate::kAnnounced;
  std::string_view skip_phrase;  // for kSkipPhrase
  // For kNoLogonLine and kNotACallerLog: why nothing is announced, as the
  // run's line on standard error and the check say it.
  std::string why;
  // For an announced entry whose logon line fits the other layout than the
  // one the multi-node flag selects: what is wrong and which flag fits.
  std::string layout_warning;
};

// `logon_found` tells whether the scan found a record for the logon line
// (the line keeps its single blank otherwise).
EntryReading ReadNewestEntry(std::string_view logon_line, std::string_view last_line,
                             bool logon_found, bool multi_node);

}  // namespace tovrin
