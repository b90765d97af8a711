#pragma once
// The simulated gateway the page pictures are drawn against, and the way the
// wizard reaches it. On Linux the gateway is on the wizard's USB line, a
// pseudo-terminal. Windows has no pseudo-terminals: there the gateway serves
// its WebSocket on 127.0.0.1 and the wizard logs in to it at its typed
// address, as to a gateway on the LAN. One file per system:
// render_gateway_posix.cc, render_gateway_win32.cc.

#include <memory>
#include <string>
#include <vector>

#include "link/usb_link.h"
#include "sim/gateway_model.h"

namespace nivar::render {

class PictureGateway {
 public:
  /// `model` must outlive the gateway.
  explicit PictureGateway(sim::GatewayModel& model);
  ~PictureGateway();
  PictureGateway(const PictureGateway&) = delete;
  PictureGateway& operator=(const PictureGateway&) = delete;

  bool Start(std::string* err);
  /// Ends the serving and lets a held port go. Safe to call twice.
  void Stop();

  /// The serial ports the wizard lists when it is to find the gateway on
  /// USB: its pseudo-terminal on Linux, none on Windows.
  std::vector<SerialPortInfo> UsbPorts() const;
  /// What the selection page's address field takes to reach the gateway on
  /// the network; empty where the wizard finds it on USB.
  std::string address() const;
  /// Paces every answer as a real gateway's line does (for the pictures of
  /// a progress), or answers at once again.
  void Pace(bool paced);

  /// Holds a gateway's serial port as another program would, so that the
  /// wizard's open of it is refused, and puts the port's device name in
  /// `device`. On Linux the port is the gateway's pseudo-terminal (`name` is
  /// not used); on Windows it is the COM port `name`. False, with the reason
  /// in `err`, when there is none to hold. The port is let go in Stop.
  bool HoldPort(const std::string& name, std::string* device, std::string* err);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nivar::render
