#include "protocol/calendar.h"

namespace nivar {

long UtcOffsetAt(std::time_t t) {
  std::tm local{};
  if (!LocalFieldsOf(t, local)) return 0;
  // The local fields read as if they were UTC are ahead of t by the offset.
  return static_cast<long>(SecondsOfUtcFields(local) - t);
}

}  // namespace nivar
