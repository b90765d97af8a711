#pragma once
/// The gateway's clock as text: "%Y-%m-%dT%H:%M:%S" in local time, as
/// command 13 reports it and command 14 sets it. The wizard, nivarctl and
/// the simulated gateway read and write it here, so that a backup's clock
/// reads the same at the desk, on site and in the simulator.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace nivar {

/// How many digits the month, day, hour, minute and second may have.
enum class TimeFieldWidth {
  kOneOrTwo,  // as the pattern reads it: "2026-6-1T9:05:00" too (the wizard)
  kTwo,       // exactly as the gateway writes it (the simulated gateway)
};

/// Reads the gateway's time text: a four-digit year, then month, day,
/// hour, minute and second, nothing before or after, no blanks. The time is
/// local to the PC, with its own daylight-saving rules. nullopt when the text
/// does not match or names a day or time that does not exist (the 30th of
/// February, 24:00, minute 60; a second of 60 or 61 is a leap second).
std::optional<std::time_t> ParseGatewayTime(std::string_view text,
                                            TimeFieldWidth width = TimeFieldWidth::kOneOrTwo);

/// Reads a UTC time stamp as the wizard writes it in manifests and records,
/// "2026-12-15T19:14:44Z": the same fields, two digits each, and a final Z,
/// nothing else. nullopt when the text does not match or names a day or time
/// that does not exist.
std::optional<std::time_t> ParseUtcStamp(std::string_view text);

/// `t` as the gateway's time text in the PC's local time.
std::string GatewayTimeText(std::time_t t);

/// The weekday of `t` in the PC's local time as the gateway counts it:
/// 0 for Monday to 6 for Sunday.
int GatewayWeekday(std::time_t t);

/// `t` broken down into the PC's local time and converted back by the rules
/// ParseGatewayTime uses, so that the PC's clock and the gateway's text land
/// on the same side of an hour that daylight saving repeats.
std::time_t LocalRoundTrip(std::time_t t);

}  // namespace nivar
