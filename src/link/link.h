#pragma once
/// The one way pages reach the gateway: `WriteCmd` sends a command message
/// and returns the reply text, over USB when the port is open, otherwise over
/// the network link.

#include <functional>
#include <string>
#include <string_view>

#include "link/usb_link.h"

namespace nivar {

/// Sends one message over the network and returns the reply text; throws on
/// an exchange that fails outright.
using NetworkExchange = std::function<std::string(std::string_view message)>;

class Link {
 public:
  explicit Link(FatalHook fatal = nullptr, ConsoleSink console = WriteConsole)
      : ser(std::move(fatal), std::move(console)) {}

  /// Frames `message` for the USB link when the port is open; otherwise hands
  /// it to the network link. Without either, throws NoLinkError.
  std::string WriteCmd(std::string_view message) {
    if (ser.is_open()) return ser.ReadLineUSB(FrameRequest(message));
    if (network_) return network_(message);
    throw NoLinkError("no link to the gateway: no USB port is open and no network link is set");
  }

  void set_network(NetworkExchange exchange) { network_ = std::move(exchange); }

  UsbLink ser;

 private:
  NetworkExchange network_;
};

}  // namespace nivar
