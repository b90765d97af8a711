#pragma once
/// What a sub-command is pointed at: the first gateway on USB, a serial
/// device named as the system names one, or a gateway's network address.
/// Which words name a serial device is the system's own: target_posix.cc
/// (a path, "/dev/ttyACM1"), target_win32.cc (a COM port, "COM3").

#include <optional>
#include <string>
#include <string_view>

namespace nivar::ctl {

struct Target {
  enum class Kind {
    kUsb,      // the first gateway port, as the wizard picks it
    kDevice,   // a serial device: "/dev/ttyACM1" on Linux, "COM3" on Windows
    kAddress,  // "a.b.c.d" or "a.b.c.d:port"
  };
  Kind kind = Kind::kUsb;
  std::string text;  // "usb", the device or the address, as given

  bool network() const { return kind == Kind::kAddress; }
};

/// Reads a target word. nullopt with why in `err` when it is none of the
/// three forms (an address must be a dotted IPv4 address with numbers up
/// to 255 and, when given, a port from 1 to 65535).
std::optional<Target> ParseTarget(std::string_view word, std::string* err);

/// Whether `word` is a Windows COM port name: "COM" in any case and a
/// number from 1 to 256 without leading zeros, alone or in the device
/// namespace ("\\.\COM12").
bool IsComPortName(std::string_view word);

/// Whether `word` names a serial device on this system: a path on Linux, a
/// COM port name on Windows.
bool IsDeviceWord(std::string_view word);

/// How the help and the errors call a serial device on this system.
extern const std::string_view kDeviceWords;

/// The order nivarctl lists gateways in: serial devices and "usb" first (by
/// name), then network addresses as numbers, so that 192.168.1.9 comes
/// before 192.168.1.10 and a port after its address.
bool WhereLess(std::string_view a, std::string_view b);

}  // namespace nivar::ctl
