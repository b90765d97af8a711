#pragma once
/// Why the gateway's serial port would not open, in words an installer can
/// act on: who holds a busy port (a scan of /proc), which group grants
/// access to it. The USB link fills it in; the selection page shows it.
/// One file per system: port_problem_posix.cc reads errno values,
/// port_problem_win32.cc GetLastError() values.

#include <string>
#include <vector>

namespace nivar {

/// Why a gateway port that was found could not be opened. `message` is
/// complete text for the installer (what went wrong and what to do); the
/// device selection page shows it and the console gets the same line.
struct PortProblem {
  std::string device;
  std::string message;
};

/// Another process that has a device open, as found under /proc.
struct PortHolder {
  int pid = 0;
  std::string command;  // /proc/<pid>/comm
};

/// The other processes (not this one) that hold `device` open. Only the
/// processes this user may inspect are seen. Always none on Windows, which
/// does not tell who has a COM port open.
std::vector<PortHolder> FindPortHolders(const std::string& device);

/// The installer's text for a failed open of `device` with `error` (an errno
/// value): no access (EACCES, EPERM) names the device's group and the fix,
/// busy (EBUSY) names the process holding it, anything else gives the
/// system's text. On Windows `error` is a GetLastError() value: a COM port
/// opens for one program at a time, so a refused open (ERROR_ACCESS_DENIED,
/// ERROR_SHARING_VIOLATION) is a port in use, with what to do about it;
/// anything else gives the system's text.
PortProblem DescribePortProblem(const std::string& device, int error);

}  // namespace nivar
