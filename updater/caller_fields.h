#pragma once

// The fields of a caller entry, cut from fixed positions of its logon line
// (date, logon time, node, caller text) and of its last line (logoff time).
// Positions count from 1.

#include <string>
#include <string_view>

namespace tovrin {

// Word 17: the month's name; "---" for a number outside 1 to 12.
std::string MonthText(int month);
// Word 18: the day with its suffix: 1st, 2nd, 3rd, 4th ... 11th ... 21st.
std::string DayText(int day);
// Word 19: a two-digit year y is 19y for 80 to 99 and 20y for 00 to 79.
std::string YearText(int year);

// A time of day from positions 11-12 (hour) and 14-15 (minutes) of a log
// line, on the 12-hour clock.
struct ClockTime {
  std::string time;      // hour without leading zero, ":", the two minute characters
  std::string meridiem;  // "AM" or "PM"
};
ClockTime ReadClockTime(std::string_view line);

// What the caller text of the logon line says: "NAME (SPEED) xxxxxCITY  ".
struct CallerText {
  std::string name;
  std::string speed;  // without the error-correction mark
  bool error_corrected = false;
  std::string city;  // "a New User" for a new user
  bool new_user = false;
};
CallerText ReadCallerText(std::string_view caller_text);

// A caller's own text without "@" and control characters, so that nothing a
// caller typed at registration can act as a colour code or macro of the host
// (@X.., @CLS@, @BEEP@, @MORE@ ...) in the security files.
std::string InertCallerText(std::string_view text);

}  // namespace tovrin
