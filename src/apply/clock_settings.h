#pragma once
/// The gateway's clock settings as the date page offers them and command 14
/// carries them: the daylight-saving rules, the time zones and the message
/// that sets the clock to the PC's time. Free of Tk, so that a restore or a
/// tool without a window builds the same message.

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace nivar {

/// The daylight-saving rules in menu order; the index is the gateway's "rtc_dst".
inline constexpr std::array<const char*, 4> kDstRuleNames = {"Off", "Eu", "USA", "Pacific"};

struct TimeZoneRow {
  std::string_view label;
  int minutes;
};

/// The time zones in menu order (`utc_list`) with their minutes east of UTC.
inline constexpr std::array<TimeZoneRow, 34> kTimeZones = {{
    {"UTC-12:00", -720}, {"UTC-11:00", -660}, {"UTC-10:00", -600}, {"UTC-09:00", -540},
    {"UTC-08:00", -480}, {"UTC-07:00", -420}, {"UTC-06:00", -360}, {"UTC-05:00", -300},
    {"UTC-04:30", -270}, {"UTC-04:00", -240}, {"UTC-03:30", -210}, {"UTC-03:00", -180},
    {"UTC-02:00", -120}, {"UTC-01:00", -60},  {"UTC+00:00", 0},    {"UTC+01:00", 60},
    {"UTC+02:00", 120},  {"UTC+03:00", 180},  {"UTC+03:30", 210},  {"UTC+04:00", 240},
    {"UTC+04:30", 270},  {"UTC+05:00", 300},  {"UTC+05:30", 330},  {"UTC+05:45", 345},
    {"UTC+06:00", 360},  {"UTC+06:30", 390},  {"UTC+07:00", 420},  {"UTC+08:00", 480},
    {"UTC+09:00", 540},  {"UTC+09:30", 570},  {"UTC+10:00", 600},  {"UTC+11:00", 660},
    {"UTC+12:00", 720},  {"UTC+13:00", 780},
}};

/// What command 14 carries besides the time.
struct ClockSettings {
  int dst = 0;              // "rtc_dst", 0 to 3
  std::optional<int> zone;  // "time_zone" in minutes; none: not sent
  bool sync = false;        // "sync_clock_with_cloud"
};

/// The command-14 wire text for `settings` and the PC's time `now` (local
/// time, weekday counted from Monday). Any thread.
std::string ClockMessage(const ClockSettings& settings, std::time_t now);

/// The time-zone label for an offset in minutes: -210 -> "UTC-03:30".
std::string TimeZoneLabel(long long minutes);

/// The minutes of a time-zone label: the menu's own labels by their table,
/// any other label in the form TimeZoneLabel writes (a zone the gateway
/// reported that the menu does not list) by its digits. nullopt for anything
/// else, the empty selection included.
std::optional<long long> TimeZoneMinutes(std::string_view label);

}  // namespace nivar
