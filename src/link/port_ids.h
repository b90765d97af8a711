#pragma once
/// A COM port's USB vendor and product ids as Windows' device tree names
/// them: in the device's instance id and hardware ids, under the USB
/// enumerator or a driver's own (an FTDI adapter's FTDIBUS, say). The port
/// list on Windows reads them with this (serial_ports_win32.cc); the reading
/// itself is plain text work, tested on every system.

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

}  // namespace nivar
