#include "ctl/target.h"

namespace nivar::ctl {

// A serial device is a file under /dev, or anywhere a link or a test puts
// one: any absolute path.
bool IsDeviceWord(std::string_view word) { return word.starts_with("/"); }

const std::string_view kDeviceWords = "a serial device path";

}  // namespace nivar::ctl
