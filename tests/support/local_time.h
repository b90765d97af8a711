#pragma once
// The PC's local time of a date and a time of day, as its own time-zone and
// daylight-saving rules place it: what the clock tests compare with.

#include <ctime>

namespace nivar::testing {

inline std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace nivar::testing
