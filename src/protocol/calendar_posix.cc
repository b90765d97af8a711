#include <ctime>

#include "protocol/calendar.h"

namespace nivar {

bool LocalFieldsOf(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

}  // namespace nivar
