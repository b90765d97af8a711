#include <ctime>

#include "protocol/calendar.h"

namespace nivar {

bool LocalFieldsOf(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

bool UtcFieldsOf(std::time_t t, std::tm& out) { return gmtime_r(&t, &out) != nullptr; }

std::time_t SecondsOfUtcFields(std::tm& tm) { return timegm(&tm); }

}  // namespace nivar
