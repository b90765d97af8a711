#include "protocol/calendar.h"

#include <chrono>

namespace nivar {

namespace {

constexpr int kTmYearBase = 1900;
constexpr long long kMonthsPerYear = 12;

}  // namespace

// UTC needs no zone rules: the proleptic Gregorian calendar of <chrono>,
// the same on every platform and for times before 1970 too (the Windows C
// runtime's gmtime refuses those).
bool UtcFieldsOf(std::time_t t, std::tm& out) {
  using namespace std::chrono;
  const sys_seconds at{seconds(t)};
  const sys_days day = floor<days>(at);
  const year_month_day ymd{day};
  if (!ymd.ok()) return false;
  const hh_mm_ss<seconds> time{at - day};
  out = std::tm{};
  out.tm_year = static_cast<int>(ymd.year()) - kTmYearBase;
  out.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  out.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out.tm_hour = static_cast<int>(time.hours().count());
  out.tm_min = static_cast<int>(time.minutes().count());
  out.tm_sec = static_cast<int>(time.seconds().count());
  out.tm_wday = static_cast<int>(weekday(day).c_encoding());
  out.tm_yday = static_cast<int>((day - sys_days(ymd.year() / January / 1)).count());
  return true;
}

std::time_t SecondsOfUtcFields(std::tm& tm) {
  using namespace std::chrono;
  // Months past December and days past a month's end carry over, as timegm
  // brings them into range.
  long long months =
      (tm.tm_year + static_cast<long long>(kTmYearBase)) * kMonthsPerYear + tm.tm_mon;
  long long y = months / kMonthsPerYear;
  long long m = months % kMonthsPerYear;
  if (m < 0) {
    m += kMonthsPerYear;
    --y;
  }
  const sys_days first{year(static_cast<int>(y)) / month(static_cast<unsigned>(m + 1)) / 1};
  const sys_seconds at =
      first + days(tm.tm_mday - 1) + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
  const auto t = static_cast<std::time_t>(at.time_since_epoch().count());
  UtcFieldsOf(t, tm);
  return t;
}

long UtcOffsetAt(std::time_t t) {
  std::tm local{};
  if (!LocalFieldsOf(t, local)) return 0;
  // The local fields read as if they were UTC are ahead of t by the offset.
  return static_cast<long>(SecondsOfUtcFields(local) - t);
}

}  // namespace nivar
