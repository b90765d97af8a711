#pragma once
/// Checks across pages before a write: settings that contradict each other,
/// or values the gateway would refuse. Each is a warning the installer can
/// override in the preview; nothing is ever changed silently.

#include <string>
#include <vector>

#include "apply/gateway_state.h"
#include "protocol/wire.h"

namespace nivar {

/// The warnings for sending `sequence` to a gateway that held `before`, each a
/// sentence that says what is wrong and where to fix it:
///  - two controllers on one serial port with the same Modbus address;
///  - a custom assignment whose address equals a real controller's on the
///    same port;
///  - a static IP whose gateway or DNS server is outside its subnet, or a
///    netmask that is not a contiguous mask;
///  - a Modbus RTU port that controllers also use;
///  - Modbus values the gateway reported outside the Modbus page's menus
///    (the gateway may refuse them when they go back).
std::vector<std::string> CrossChecks(const GatewayState& before, const std::vector<Json>& sequence);

/// Why `sequence` cannot be written whole to a gateway that holds `before`:
/// the cross-checks above whose write would stop part way (the command set
/// has no step that changes the number of controllers, nor one that gives a
/// gateway Modbus), each a sentence with the counts and what to do. A write
/// that would leave the gateway half written is refused, not warned of:
/// empty when the write may go.
std::vector<std::string> WriteStoppers(const GatewayState& before,
                                       const std::vector<Json>& sequence);

}  // namespace nivar
