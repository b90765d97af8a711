#include <windows.h>

#include <cerrno>

#include "ctl/port_check.h"
#include "link/port_problem.h"
#include "protocol/wide_text.h"
#include "record/win32_files.h"

// A COM port opens for one program at a time (share mode 0 is the only one
// a serial port takes): another program's open is refused with "access
// denied" or a sharing violation, which is the busy port. The byte-range
// lock is the one the link takes on a port that has locks; a port that has
// none is held by the exclusive open alone.

namespace nivar::ctl {

std::string PortProblemNow(const std::string& device) {
  std::wstring name = WideOf(device);
  if (name.rfind(L"\\\\", 0) != 0) name = L"\\\\.\\" + name;  // COM10 and above need it
  win32::Handle port(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  int error = 0;
  if (!port) {
    switch (GetLastError()) {
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        error = EBUSY;
        break;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        error = ENOENT;
        break;
      default:
        error = EIO;
    }
    return DescribePortProblem(device, error).message;
  }
  OVERLAPPED at{};
  if (LockFileEx(port.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    UnlockFileEx(port.get(), 0, 1, 0, &at);
  } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
    error = EBUSY;
  }
  return error == 0 ? "" : DescribePortProblem(device, error).message;  // the handle lets go
}

}  // namespace nivar::ctl
