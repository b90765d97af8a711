/*
 * Breaks times down through the C library; a zone name that is empty or overflows the buffer comes
 * back empty.
 */
#include <ctime>
#include <string>

#include "protocol/calendar.h"

namespace nivar {

bool LocalFieldsOf(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

std::string ZoneNameOf(const std::tm& local) {
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Z", &local);
  return std::string(buf, n);
}

}  // namespace nivar
