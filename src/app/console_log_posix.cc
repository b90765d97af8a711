#include "app/console_log.h"

namespace nivar {

// A program on Linux has the standard error its starter gave it.
std::filesystem::path KeepConsoleInLog(const std::string&) { return {}; }

}  // namespace nivar
