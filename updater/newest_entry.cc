#include "updater/newest_entry.h"

#include "updater/caller_scan.h"

namespace tovrin {
namespace {

// The character at `position` (from 1), or a blank past the end.
char At(std::string_view line, std::size_t position) {
  return position <= line.size() ? line[position - 1] : ' ';
}

// "MM-DD-YY (HH:MM)": the dashes of the date and the colon of the time.
// Fields themselves are not judged, as the fields' reading takes what they
// hold; a line without these marks is none of the host's logon lines.
bool HasDateAndTime(std::string_view line) {
  return At(line, 3) == '-' && At(line, 6) == '-' && At(line, 13) == ':';
}

// The node in brackets after the time, "(2)", as a board of several nodes
// writes it; a board of one node has the caller's name there.
bool HasNode(std::string_view line) { return At(line, 18) == '(' && At(line, 20) == ')'; }

}  // namespace

EntryReading ReadNewestEntry(std::string_view logon_line, std::string_view last_line,
                             bool logon_found, bool multi_node) {
  EntryReading reading;
  if (const auto phrase = FindSkipPhrase(logon_line, last_line)) {
    reading.fate = EntryFate::kSkipPhrase;
    reading.skip_phrase = *phrase;
    return reading;
  }
  if (!logon_found) {
    reading.fate = EntryFate::kNoLogonLine;
    reading.why =
        "the newest entry of the caller log holds no logon line (its last record is a "
        "separator, or a separator stands right above it), so there is no caller to "
        "announce; every security file stays as it is";
    return reading;
  }
  if (!HasDateAndTime(logon_line)) {
    reading.fate = EntryFate::kNotACallerLog;
    reading.why =
        "the newest entry of the caller log has no date and time where a logon line has "
        "them (\"MM-DD-YY (HH:MM)\"), so line 2 of TOVRIN.CFG names a file that is not the "
        "host's caller log; every security file stays as it is: name the node's caller log "
        "on line 2";
    return reading;
  }
  const bool has_node = HasNode(logon_line);
  if (multi_node && !has_node) {
    reading.layout_warning =
        "the logon line has no node \"(n)\" after its time, as a board of one node writes "
        "it, but line 4 of TOVRIN.CFG says several nodes, so the banner cuts the name and "
        "shows no node; set line 4 to N (or answer N to the multi-node question of "
        "tovrin-setup)";
  } else if (!multi_node && has_node) {
    reading.layout_warning =
        "the logon line has a node \"(" + std::string(1, At(logon_line, 19)) +
        ")\" after its time, as a board of several nodes writes it, but line 4 of TOVRIN.CFG "
        "says one node, so the banner shows the node as part of the name; set line 4 to Y "
        "(or answer Y to the multi-node question of tovrin-setup)";
  }
  return reading;
}

}  // namespace tovrin
