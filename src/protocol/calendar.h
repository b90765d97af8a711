#pragma once
/// The calendar calls the C libraries of the platforms spell differently, in
/// one place: a time broken down in the PC's zone (calendar_posix.cc,
/// calendar_win32.cc) or in UTC, UTC fields back to seconds, and the zone's
/// offset (calendar.cc, the same code everywhere).

#include <ctime>
#include <string>

namespace nivar {

/// `t` in the PC's own time zone (localtime); false when the C library
/// cannot break it down (out of its range).
bool LocalFieldsOf(std::time_t t, std::tm& out);

/// `t` in UTC (gmtime), before 1970 too; false when out of range.
bool UtcFieldsOf(std::time_t t, std::tm& out);

/// Fields read as UTC to seconds since the epoch (timegm); fills in tm_wday
/// and tm_yday and brings out-of-range fields into range, as mktime does.
std::time_t SecondsOfUtcFields(std::tm& tm);

/// The name of the PC's zone for `local`, a time LocalFieldsOf broke down
/// (standard or daylight-saving time by its tm_isdst), in UTF-8: "CET",
/// "CEST". On Windows, where TZ is not set, the zone's own name ("W. Europe
/// Standard Time", in the system's language). Empty when there is none.
std::string ZoneNameOf(const std::tm& local);

/// Seconds east of UTC of the PC's zone at `t`, daylight saving included
/// (0 when the PC runs on UTC, or when `t` cannot be broken down).
long UtcOffsetAt(std::time_t t);

}  // namespace nivar
