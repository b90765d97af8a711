#pragma once
/// The device snapshot: the gateway's state read once per connection and
/// then read by the pages.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "link/reply_freshness.h"
#include "protocol/controllers.h"
#include "protocol/fatal.h"
#include "protocol/gateway_time.h"
#include "protocol/startup_reads.h"
#include "protocol/wire.h"

namespace nivar {

class UsbLink;

/// The raw replies of the start-up reads (StartupTexts, filled by the link
/// that opened the gateway) and what ReadDevice parses from them.
struct DeviceSnapshot : StartupTexts {
  // Parsed "arg" objects; null until the first successful ReadDevice.
  Json Jcmd10, Jcmd19, Jcmd21, Jcmd26, Jcmd13;
  // Replaced whole by the controllers page's poll, from its timer thread.
  ControllerStore Jcmd11Full;
  // Gateway clock minus PC clock in whole seconds; unset until read.
  std::optional<std::int64_t> deltatime;
  /// Which replies the wizard's own writes have made stale since, and the
  /// replies read again after them.
  ReplyFreshness freshness;

  bool set() const { return !Jcmd19.is_null(); }
};

/// The PC's clock as seconds since the epoch; tests pin it.
using Clock = std::function<std::time_t()>;

/// Runs the USB start-up reads (kUsbStartupReads) and parses them with
/// ReadDevice. `disable_prev` disables the Prev button first.
void ReadDeviceUSB(UsbLink& ser, DeviceSnapshot& snap, const FatalHook& fatal,
                   const std::function<void()>& disable_prev = nullptr, const Clock& now = nullptr,
                   const ConsoleSink& console = WriteConsole);

/// Parses the raw replies into the snapshot. Returns false, changing nothing,
/// when the plant-information reply is empty ("not connected"). Any other
/// unreadable reply goes to `fatal` with "Fatal Error 2" (and throws
/// FatalError if the hook returns); a controller-list piece that does not
/// parse is written to `console` first. Before that, `why` (when given) gets
/// which reply it was, in words about the gateway: "its clock could not be
/// read".
bool ReadDevice(DeviceSnapshot& snap, const FatalHook& fatal, const Clock& now = nullptr,
                const ConsoleSink& console = WriteConsole, std::string* why = nullptr);

/// Parses `Jcmd13Ln`, sets `deltatime` and returns the "arg" object. Returns
/// nullopt when the reply or its "rtc_value" cannot be read.
std::optional<Json> ReadTime(DeviceSnapshot& snap, const Clock& now = nullptr,
                             std::string* err = nullptr);

}  // namespace nivar
