#include "link/port_ids.h"

namespace nivar {

// libserialport reads every USB port's ids from sysfs; there is no other
// record to ask.
std::optional<UsbIds> SystemUsbIds(const std::string&) { return std::nullopt; }

}  // namespace nivar
