/*
 * Opens the device, tries its exclusive lock without waiting and closes it again, wording the
 * first failure as a port problem.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "ctl/port_check.h"
#include "link/port_problem.h"

namespace nivar::ctl {

std::string PortProblemNow(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return DescribePortProblem(device, errno).message;
  int error = 0;
  // EWOULDBLOCK means the lock is held elsewhere, so it is told as busy; errno is saved before
  // close can change it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) error = errno == EWOULDBLOCK ? EBUSY : errno;
  ::close(fd);  // the lock goes with it
  return error == 0 ? "" : DescribePortProblem(device, error).message;
}

}  // namespace nivar::ctl
