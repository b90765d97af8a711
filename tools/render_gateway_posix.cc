// The picture's gateway on Linux: the simulator's USB line on a
// pseudo-terminal, found by the wizard as a gateway's port. A port in use is
// the pseudo-terminal opened and locked here (flock), as a serial terminal
// holds a port.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "render_gateway.h"
#include "sim/pty_server.h"

namespace nivar::render {

struct PictureGateway::Impl {
  explicit Impl(sim::GatewayModel& model) : server(model) {}
  sim::PtyServer server;
  int held = -1;
};

PictureGateway::PictureGateway(sim::GatewayModel& model) : impl_(std::make_unique<Impl>(model)) {}

PictureGateway::~PictureGateway() { Stop(); }

bool PictureGateway::Start(std::string* err) { return impl_->server.Start(err); }

void PictureGateway::Stop() {
  if (impl_->held >= 0) ::close(impl_->held);
  impl_->held = -1;
  impl_->server.Stop();
}

std::vector<SerialPortInfo> PictureGateway::UsbPorts() const {
  return {{impl_->server.pty_path(), "gateway", "USB VID:PID=0483:5740"}};
}

std::string PictureGateway::address() const { return ""; }

// An answer slow enough that a progress's step stays on screen until the
// picture's poll sees it, even on a busy machine.
constexpr std::chrono::milliseconds kPacedAnswer{250};

// The line rate of a real gateway's USB port, and the slow answer.
void PictureGateway::Pace(bool paced) {
  impl_->server.SetLineRate(paced ? 115200 : 0);
  sim::Faults pace;
  if (paced) pace.delay = kPacedAnswer;
  impl_->server.SetFaults(pace);
}

bool PictureGateway::HoldPort(const std::string&, std::string* device, std::string* err) {
  const std::string& path = impl_->server.pty_path();
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
    *err = "cannot hold " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  impl_->held = fd;
  *device = path;
  return true;
}

}  // namespace nivar::render
