#include <ctime>

#include "protocol/calendar.h"

namespace nivar {

// The C runtime's reentrant forms take their arguments the other way round
// and return an error number.
bool LocalFieldsOf(std::time_t t, std::tm& out) { return localtime_s(&out, &t) == 0; }

bool UtcFieldsOf(std::time_t t, std::tm& out) { return gmtime_s(&out, &t) == 0; }

std::time_t SecondsOfUtcFields(std::tm& tm) { return _mkgmtime(&tm); }

}  // namespace nivar
