/*
 * Writes a time as UTC text through strftime; results over 63 characters come back empty.
 */
#include "record/utc_time.h"

#include "protocol/calendar.h"

namespace nivar {

std::string FormatUtc(std::time_t t, const char* format) {
  std::tm tm{};
  UtcFieldsOf(t, tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, format, &tm));
}

}  // namespace nivar
