#pragma once
/// The link to one gateway, as the wizard and nivarctl hold it once it is
/// open. UsbLink and WsLink implement it. Each opens in its own way (the USB
/// link finds the gateway's port, UsbLink::InitSerial, and reads the
/// start-up replies, ReadDeviceUSB; the network link logs in and reads them
/// on the login connection, WsLink::WsDeviceDiscover), so that opening
/// fills the device snapshot with the replies of protocol/startup_reads.h.
/// From then on the holder sends through this interface and never asks
/// again which way the gateway is reached, except to say it.

#include <string>
#include <string_view>

namespace nivar {

/// Which way the gateway was reached.
enum class LinkKind {
  kUsb,      // the gateway's USB serial port
  kNetwork,  // its WebSocket over the network
};

/// "usb" or "network": the way as backups and reports name it.
constexpr std::string_view LinkKindName(LinkKind kind) {
  return kind == LinkKind::kUsb ? "usb" : "network";
}

/// One open gateway, whichever way it is reached. The application and
/// nivarctl each hold one; tests and benchmarks host pages over one.
class Link {
 public:
  virtual ~Link() = default;

  /// Sends one command message and returns the reply text. Safe from any
  /// thread: exchanges take turns on the USB line, and each has its own
  /// connection over the network. A USB line that gives up raises "Fatal
  /// Error 1" (FatalError); a network exchange that fails outright throws
  /// NetworkError.
  virtual std::string WriteCmd(std::string_view message) = 0;

  /// The controller list (command 11) read afresh: over USB one request
  /// line, over the network the joined run of messages. Fails as WriteCmd.
  virtual std::string ReadControllerList() = 0;

  /// Where the gateway is: the serial device ("/dev/ttyACM0") or the
  /// network address ("a.b.c.d" or "a.b.c.d:port"); empty before opening.
  virtual std::string address() const = 0;

  /// Which way the gateway is reached.
  virtual LinkKind kind() const = 0;
};

}  // namespace nivar
