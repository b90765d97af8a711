#include <ctime>

#include "protocol/calendar.h"

namespace nivar {

// The C runtime's reentrant form takes its arguments the other way round
// and returns an error number.
bool LocalFieldsOf(std::time_t t, std::tm& out) { return localtime_s(&out, &t) == 0; }

}  // namespace nivar
