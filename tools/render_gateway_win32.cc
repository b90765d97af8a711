// The picture's gateway on Windows: the simulator's WebSocket server on
// 127.0.0.1 (Windows has no pseudo-terminal for its USB line); the wizard
// reaches it at its typed address. A port in use is a COM port opened here
// without sharing, as a serial terminal holds one: the wizard's open of it
// is then refused with Windows' own error.

#include <windows.h>

#include <chrono>

#include "protocol/wide_text.h"
#include "render_gateway.h"
#include "sim/ws_server.h"

namespace nivar::render {

namespace {

// Longer than a real gateway's answer on its line (about 105 ms for a
// profile chunk at 115200 baud): a progress's step stays on screen until
// the picture's poll sees it, even on a busy machine.
constexpr std::chrono::milliseconds kPacedAnswer{350};

}  // namespace

struct PictureGateway::Impl {
  explicit Impl(sim::GatewayModel& model) : server(model) {}
  sim::WsServer server;
  HANDLE held = INVALID_HANDLE_VALUE;
};

PictureGateway::PictureGateway(sim::GatewayModel& model) : impl_(std::make_unique<Impl>(model)) {}

PictureGateway::~PictureGateway() { Stop(); }

bool PictureGateway::Start(std::string* err) { return impl_->server.Start("127.0.0.1", 0, err); }

void PictureGateway::Stop() {
  if (impl_->held != INVALID_HANDLE_VALUE) CloseHandle(impl_->held);
  impl_->held = INVALID_HANDLE_VALUE;
  impl_->server.Stop();
}

std::vector<SerialPortInfo> PictureGateway::UsbPorts() const { return {}; }

std::string PictureGateway::address() const { return impl_->server.host(); }

void PictureGateway::Pace(bool paced) {
  sim::WsFaults pace;
  if (paced) pace.delay = kPacedAnswer;
  impl_->server.SetFaults(pace);
}

bool PictureGateway::HoldPort(const std::string& name, std::string* device, std::string* err) {
  if (name.empty()) {
    *err = "no COM port was named to hold";
    return false;
  }
  const std::wstring path = L"\\\\.\\" + WideOf(name);
  const HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    *err = "cannot hold " + name + ": system error " + std::to_string(GetLastError());
    return false;
  }
  impl_->held = port;
  *device = name;
  return true;
}

}  // namespace nivar::render
