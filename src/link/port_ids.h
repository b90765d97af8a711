#pragma once
/// A serial port's USB vendor and product ids where libserialport does not
/// give them. On Windows it reads them only from a device under the USB
/// enumerator; a port under another one (an FTDI driver's FTDIBUS, say) has
/// them in its Windows device id, which Windows' device tree keeps.

#include <optional>
#include <string>
#include <string_view>

namespace nivar {

struct UsbIds {
  int vid = 0;
  int pid = 0;
  bool operator==(const UsbIds&) const = default;
};

/// The ids in a Windows device instance id or hardware id:
/// "USB\VID_0483&PID_5740\6&2A9B1C&0&1", "USB\VID_0483&PID_5740&REV_0200",
/// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000", in any case, with or without
/// the instance part. Only the part after the enumerator's backslash and
/// before the instance's is read, and "VID_"/"PID_" each need a separator
/// ('&' or '+') or an end before and exactly four hex digits after. Nothing
/// when either is missing or malformed.
std::optional<UsbIds> ParseWindowsHardwareId(std::string_view id);

/// The system's own record of `port`'s USB ids, asked only when libserialport
/// has none: the device tree on Windows; nothing on Linux, where
/// libserialport reads sysfs for every USB port itself.
std::optional<UsbIds> SystemUsbIds(const std::string& port);

}  // namespace nivar
