#pragma once
/// What a sub-command is pointed at: the first gateway on USB, a serial
/// device named by path, or a gateway's network address.

#include <optional>
#include <string>
#include <string_view>

namespace nivar::ctl {

struct Target {
  enum class Kind {
    kUsb,      // the first gateway port, as the wizard picks it
    kDevice,   // a serial device by path ("/dev/ttyACM1")
    kAddress,  // "a.b.c.d" or "a.b.c.d:port"
  };
  Kind kind = Kind::kUsb;
  std::string text;  // "usb", the device path or the address, as given

  bool network() const { return kind == Kind::kAddress; }
};

/// Reads a target word. nullopt with why in `err` when it is none of the
/// three forms (an address must be a dotted IPv4 address with numbers up
/// to 255 and, when given, a port from 1 to 65535).
std::optional<Target> ParseTarget(std::string_view word, std::string* err);

/// The order nivarctl lists gateways in: serial devices and "usb" first (by
/// name), then network addresses as numbers, so that 192.168.1.9 comes
/// before 192.168.1.10 and a port after its address.
bool WhereLess(std::string_view a, std::string_view b);

}  // namespace nivar::ctl
