// Whether the newest entry is announced: one reading for the run and the
// check.

#include "updater/newest_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

constexpr const char* kSingle = "01-03-27 (11:59)  MARY-ANNE SMITH (9600) (G) SPRINGFIELD, IL";
constexpr const char* kMulti = "01-03-27 (22:10) (2) ALICE WONG (14400E) (G) PORTLAND, OR";
constexpr const char* kLogoff = "01-03-27 (12:20)  MARY-ANNE SMITH Off Normally";

TEST(NewestEntryTest, TellsWhyAnEntryIsNotAnnounced) {
  struct Case {
    const char* what;
    std::string logon;
    std::string last;
    bool found;
    bool multi_node;
    EntryFate fate;
    std::string text;  // the start of `why`, of the layout warning, or the phrase
  };
  const Case kCases[] = {
      {"a single-node logon line", kSingle, kLogoff, true, false, EntryFate::kAnnounced, ""},
      {"a multi-node logon line", kMulti, kLogoff, true, true, EntryFate::kAnnounced, ""},
      {"a skip phrase comes first", " ", "01-03-27 (12:20)  X Local", false, false,
       EntryFate::kSkipPhrase, "Local"},
      {"no logon line", " ", "*", false, false, EntryFate::kNoLogonLine,
       "the newest entry of the caller log holds no logon line"},
      {"not a caller log", "*** PCBoard Version 14.5 data file ***", "C:\\PCB\\GEN\\00", true,
       false, EntryFate::kNotACallerLog, "the newest entry of the caller log has no date and time"},
      {"the multi-node flag over a single-node log", kSingle, kLogoff, true, true,
       EntryFate::kAnnounced, "the logon line has no node \"(n)\" after its time"},
      {"one node over a multi-node log", kMulti, kLogoff, true, false, EntryFate::kAnnounced,
       "the logon line has a node \"(2)\" after its time"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const EntryReading reading = ReadNewestEntry(c.logon, c.last, c.found, c.multi_node);
    EXPECT_EQ(reading.fate, c.fate);
    const std::string said = c.fate == EntryFate::kSkipPhrase  ? std::string(reading.skip_phrase)
                             : c.fate == EntryFate::kAnnounced ? reading.layout_warning
                                                               : reading.why;
    EXPECT_EQ(said.substr(0, c.text.size()), c.text) << said;
    if (c.text.empty()) {
      EXPECT_EQ(said, "");
    }
  }
}

}  // namespace
}  // namespace tovrin
