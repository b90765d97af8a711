#include "ctl/target.h"

namespace nivar::ctl {

// A serial port is a COM port, as Device Manager and nivarctl list name it.
bool IsDeviceWord(std::string_view word) { return IsComPortName(word); }

const std::string_view kDeviceWords = "a COM port (COM3)";

}  // namespace nivar::ctl
