#include "protocol/gateway_time.h"

#include "protocol/calendar.h"

namespace nivar {

namespace {

constexpr const char* kGatewayTimeFormat = "%Y-%m-%dT%H:%M:%S";
constexpr std::size_t kYearDigits = 4;
constexpr std::size_t kFieldDigits = 2;
constexpr int kTmYearBase = 1900;
constexpr int kMonths = 12;
constexpr int kLastHour = 23;
constexpr int kLastMinute = 59;
constexpr int kLastSecond = 61;  // leap seconds, as strptime allows
constexpr int kDaysPerWeek = 7;
constexpr int kDaysInMonth[kMonths] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `min` to `max` digits at s[pos], as many as there are (a numeric
// field of strptime), advancing pos.
bool Digits(std::string_view s, std::size_t& pos, std::size_t min, std::size_t max, int& out) {
  std::size_t n = 0;
  out = 0;
  while (n < max && pos + n < s.size() && IsDigit(s[pos + n])) {
    out = out * 10 + (s[pos + n] - '0');
    ++n;
  }
  if (n < min) return false;
  pos += n;
  return true;
}

bool Literal(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Local fields to seconds since the epoch with the PC's own daylight-saving
// rules. The gateway's text and the PC's clock both go through here, so an
// hour that the end of daylight saving repeats is read the same way for both.
std::time_t FromLocalFields(std::tm tm) {
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::tm LocalFields(std::time_t t) {
  std::tm tm{};
  LocalFieldsOf(t, tm);
  return tm;
}

// The date and time fields of `text` followed by `suffix` (empty or "Z"),
// checked as ParseGatewayTime says; nullopt when they do not match.
std::optional<std::tm> ReadFields(std::string_view text, TimeFieldWidth width,
                                  std::string_view suffix) {
  const std::size_t least = width == TimeFieldWidth::kTwo ? kFieldDigits : 1;
  std::size_t p = 0;
  int y, mo, d, h, mi, s;
  if (!(Digits(text, p, kYearDigits, kYearDigits, y) && Literal(text, p, '-') &&
        Digits(text, p, least, kFieldDigits, mo) && Literal(text, p, '-') &&
        Digits(text, p, least, kFieldDigits, d) && Literal(text, p, 'T') &&
        Digits(text, p, least, kFieldDigits, h) && Literal(text, p, ':') &&
        Digits(text, p, least, kFieldDigits, mi) && Literal(text, p, ':') &&
        Digits(text, p, least, kFieldDigits, s) && text.substr(p) == suffix))
    return std::nullopt;
  if (mo < 1 || mo > kMonths || d < 1 || d > kDaysInMonth[mo - 1] || h > kLastHour ||
      mi > kLastMinute || s > kLastSecond)
    return std::nullopt;
  if (mo == 2 && d == 29 && !IsLeapYear(y)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - kTmYearBase;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return tm;
}

}  // namespace

std::optional<std::time_t> ParseGatewayTime(std::string_view text, TimeFieldWidth width) {
  const std::optional<std::tm> tm = ReadFields(text, width, "");
  if (!tm) return std::nullopt;
  const std::time_t t = FromLocalFields(*tm);
  // -1 is also the second before 1970 began in UTC, a time like any other.
  if (t == static_cast<std::time_t>(-1) && !(tm->tm_year == 69 || tm->tm_year == 70))
    return std::nullopt;
  return t;
}

std::optional<std::time_t> ParseUtcStamp(std::string_view text) {
  std::optional<std::tm> tm = ReadFields(text, TimeFieldWidth::kTwo, "Z");
  if (!tm) return std::nullopt;
  return SecondsOfUtcFields(*tm);
}

std::string GatewayTimeText(std::time_t t) {
  const std::tm tm = LocalFields(t);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, kGatewayTimeFormat, &tm));
}

int GatewayWeekday(std::time_t t) {
  // tm_wday counts from Sunday; the gateway counts from Monday.
  return (LocalFields(t).tm_wday + kDaysPerWeek - 1) % kDaysPerWeek;
}

std::time_t LocalRoundTrip(std::time_t t) {
  std::tm tm{};
  if (!LocalFieldsOf(t, tm)) return t;
  return FromLocalFields(tm);
}

}  // namespace nivar
