#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "protocol/calendar.h"
#include "protocol/wide_text.h"

namespace nivar {

// The C runtime's reentrant form takes its arguments the other way round
// and returns an error number.
bool LocalFieldsOf(std::time_t t, std::tm& out) { return localtime_s(&out, &t) == 0; }

namespace {

std::string_view Letters(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && std::isalpha(static_cast<unsigned char>(rest[n]))) ++n;
  const std::string_view out = rest.substr(0, n);
  rest.remove_prefix(n);
  return out;
}

}  // namespace

// The runtime's own names (_tzname, strftime's %Z) are in the ANSI code
// page, and with TZ unset they are the zone's names in the system's
// language, which that code page may not spell. So: TZ read as the runtime
// reads it (a name, the offset, a daylight-saving name: "CET-1CEST"), else
// the system's names in UTF-16.
std::string ZoneNameOf(const std::tm& local) {
  const bool summer = local.tm_isdst > 0;
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view rest(tz);
    const std::string_view standard = Letters(rest);
    while (!rest.empty() && (rest[0] == '+' || rest[0] == '-' || rest[0] == ':' ||
                             std::isdigit(static_cast<unsigned char>(rest[0]))))
      rest.remove_prefix(1);
    const std::string_view daylight = Letters(rest);
    return std::string(summer && !daylight.empty() ? daylight : standard);
  }
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return "";
  return Utf8Of(summer ? zone.DaylightName : zone.StandardName);
}

}  // namespace nivar
