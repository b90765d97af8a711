/*
 * Converts time-zone offsets to labels and back, and builds the message that sets the gateway's
 * clock. The two conversions share one text form, a sign, hours and two minute digits, so a change
 * to one needs the same change in the other.
 */
#include "apply/clock_settings.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "protocol/gateway_time.h"
#include "protocol/protocol.h"
#include "protocol/whole_number.h"
#include "protocol/wire.h"

namespace nivar {

namespace {

constexpr long long kMinutesPerHour = 60;

}  // namespace

std::string TimeZoneLabel(long long minutes) {
  // Unsigned, so that the most negative value has an absolute value too.
  const unsigned long long magnitude = minutes < 0 ? 0ULL - static_cast<unsigned long long>(minutes)
                                                   : static_cast<unsigned long long>(minutes);
  char buf[48];
  // The division by a signed constant stays unsigned long long, as %llu requires. The longest
  // result has 25 characters and fits the buffer.
  std::snprintf(buf, sizeof buf, "UTC%c%02llu:%02llu", minutes < 0 ? '-' : '+',
                magnitude / kMinutesPerHour, magnitude % kMinutesPerHour);
  return buf;
}

std::optional<long long> TimeZoneMinutes(std::string_view label) {
  for (const TimeZoneRow& row : kTimeZones)
    if (row.label == label) return row.minutes;

  constexpr std::string_view kPrefix = "UTC";
  constexpr std::size_t kMinuteDigits = 2;
  if (label.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  label.remove_prefix(kPrefix.size());
  if (label.empty() || (label[0] != '+' && label[0] != '-')) return std::nullopt;
  const bool negative = label[0] == '-';
  label.remove_prefix(1);
  // Hours need at least two digits and minutes exactly two: "UTC+3:30" is refused, while
  // "UTC+123:00" is read.
  const std::size_t colon = label.find(':');
  if (colon == std::string_view::npos || colon < kMinuteDigits ||
      label.size() - colon - 1 != kMinuteDigits)
    return std::nullopt;
  const auto hours = ParseDigits(label.substr(0, colon));
  const auto mins = ParseDigits(label.substr(colon + 1));
  constexpr auto kMax = static_cast<std::uint64_t>(LLONG_MAX);
  // Tests the bound before multiplying, so the total stays within long long and can be negated.
  if (!hours || !mins || *mins >= kMinutesPerHour || *hours > (kMax - *mins) / kMinutesPerHour)
    return std::nullopt;
  const auto total = static_cast<long long>(*hours * kMinutesPerHour + *mins);
  return negative ? -total : total;
}

std::string ClockMessage(const ClockSettings& settings, std::time_t now) {
  const std::string rtc_value = GatewayTimeText(now);
  const int weekday = GatewayWeekday(now);
  Json message = Cmd14(rtc_value, weekday, settings.dst, settings.zone.value_or(0), settings.sync);
  // A gateway without time zones (or a selection that names none) gets no
  // zone rather than an invented one.
  if (!settings.zone) message["arg"].erase("time_zone");
  return WriteWire(message);
}

}  // namespace nivar
