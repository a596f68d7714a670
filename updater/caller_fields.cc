/*
 * Turns the two log lines that ScanCallerFile leaves in logon_line_ and last_line_ into banner
 * words. The free functions cut and format single fields; the two Updater methods store the
 * results in words_, which ComposeBanner later sets out, so they belong between those two steps.
 * ParseCallTimes overwrites its words, but ParseCallerDetails appends to some, and a second call
 * on the same Updater would append again. Malformed fields raise no error here and come out as
 * text such as "---" or "0th".
 */
#include "updater/caller_fields.h"

#include <array>

#include "config/banner_words.h"
#include "config/configuration.h"
#include "runtime/text.h"
#include "updater/updater.h"

namespace tovrin {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

}  // namespace

std::string MonthText(int month) {
  if (month < 1 || month > 12) return "---";
  return std::string(kMonths[month - 1]);
}

std::string DayText(int day) {
  // Stands unless a listed day replaces it, so 11, 12 and 13 need no case of their own.
  std::string_view suffix = "th";
  if (day == 1 || day == 21 || day == 31) suffix = "st";
  if (day == 2 || day == 22) suffix = "nd";
  if (day == 3 || day == 23) suffix = "rd";
  return IntToText(day) + std::string(suffix);
}

std::string YearText(int year) {
  if (year >= 0 && year <= 79) return IntToText(2000 + year);
  return "19" + IntToText(year);
}

ClockTime ReadClockTime(std::string_view line) {
  const int hour = TextToInt(Copy(line, 11, 2));
  int shown = hour;
  std::string meridiem = "AM";
  if (hour > 12) {
    shown = hour - 12;
    meridiem = "PM";
  } else if (hour == 12) {
    meridiem = "PM";
  } else if (hour == 0) {
    shown = 12;
  }
  // The minutes are copied as characters, which keeps their leading zero: "00:05" gives "12:05".
  return ClockTime{IntToText(shown) + ":" + Copy(line, 14, 2), meridiem};
}

CallerText ReadCallerText(std::string_view text) {
  CallerText result;
  // Without a "(" this is 0: the name comes out empty and `rest` is the whole text.
  const int open = Pos("(", text);
  result.name = Copy(text, 1, open - 2);  // the blank in front of "(" is not part of it
  const std::string rest = Copy(text, open + 1, 255);
  const int close = Pos(")", rest);
  std::string speed = Copy(rest, 1, close - 1);
  // The five characters behind ")" are the graphics flag; the city ends at
  // the first double blank or at the end of the line.
  const std::string city = Copy(rest, close + 6, 255) + "  ";
  // The two blanks added above guarantee a match; without them a city running to the end of the
  // line would be lost.
  result.city = Copy(city, 1, Pos("  ", city) - 1);

  if (Pos("E", speed) > 0) {
    speed = Copy(speed, 1, static_cast<long>(speed.size()) - 1);
    result.error_corrected = true;
  }
  result.speed = speed;
  if (Pos("NEW USER", result.city) > 0) {
    result.city = "a New User";
    result.new_user = true;
  }
  return result;
}

std::string InertCallerText(std::string_view text) {
  std::string inert;
  for (char c : text) {
    // Where plain char is signed, bytes from 0x80 up are negative and would be dropped as if below
    // 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '@' || byte < 0x20 || byte == 0x7F) continue;
    inert += c;
  }
  return inert;
}

void Updater::ParseCallTimes() {
  words_[kMonthWord - 1] = MonthText(TextToInt(Copy(logon_line_, 1, 2)));
  words_[kDayWord - 1] = DayText(TextToInt(Copy(logon_line_, 4, 2)));
  words_[kYearWord - 1] = YearText(TextToInt(Copy(logon_line_, 7, 2)));
  const ClockTime logon = ReadClockTime(logon_line_);
  words_[kLogonTimeWord - 1] = logon.time;
  words_[kLogonMeridiemWord - 1] = logon.meridiem;
  const ClockTime logoff = ReadClockTime(last_line_);
  words_[kLogoffTimeWord - 1] = logoff.time;
  words_[kLogoffMeridiemWord - 1] = logoff.meridiem;
}

void Updater::ParseCallerDetails() {
  const bool multi_node = IsMultiNode(configuration_.multi_node_flag);
  // A multi-node log carries the node as "(n) " in front of the caller text.
  const CallerText caller = ReadCallerText(Copy(logon_line_, multi_node ? 22 : 19, 255));
  words_[kNameWord - 1] = InertCallerText(caller.name);
  words_[kCityWord - 1] = InertCallerText(caller.city);
  // A name holding "(" moves the caller's own text into the speed as well.
  words_[kSpeedWord - 1] = InertCallerText(caller.speed);
  if (caller.error_corrected) words_[kBaudWord - 1] += " (ARQ)";
  if (caller.new_user) words_[kFromWord - 1] = "as";
  if (multi_node) {
    words_[kNodeWord - 1] += " ";
    words_[kNodeWord - 1] += Copy(logon_line_, 19, 1);
  }
}

}  // namespace tovrin
