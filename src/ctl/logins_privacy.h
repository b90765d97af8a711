#pragma once
/// Whether a logins file is its owner's alone, as each system tells it:
/// logins_privacy_posix.cc (the mode bits) and logins_privacy_win32.cc (the
/// file's access list).

#include <string>

#include "record/capped_file.h"

namespace nivar::ctl {

/// Why the logins file open as `file` (named `path`, for the remedy the
/// reason gives) lets someone other than its owner read or change it;
/// empty when it does not.
std::string NotPrivateReason(NativeFile file, const std::string& path);

}  // namespace nivar::ctl
