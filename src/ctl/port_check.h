#pragma once
/// Why the wizard could not open a USB port now, for nivarctl list: the
/// port is opened and locked as the link opens it (without setting the
/// line up) and let go at once. Only a refused open or a lock another
/// program holds is a problem; that some other process has the device open
/// is no proof it is in use (a udev helper, a modem probe), so it is not
/// reported from a guess. port_check_posix.cc (open(2) and flock(2)),
/// port_check_win32.cc (CreateFileW, whose open is exclusive, and
/// LockFileEx).

#include <string>

namespace nivar::ctl {

/// The problem in the installer's words; empty when the port would open.
std::string PortProblemNow(const std::string& device);

}  // namespace nivar::ctl
