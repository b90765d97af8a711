#pragma once
/// What a write will change, shown to the installer before anything is
/// sent: page by page, each field whose value differs from what was read,
/// the controllers whose records change and those that do not, what the
/// sequence will send, and the warnings of the cross-page checks.

#include <string>
#include <vector>

#include "apply/gateway_state.h"
#include "protocol/wire.h"

namespace nivar {

struct ControllerPreview {
  std::size_t index = 0;             // in the controller list
  std::string name;                  // as it will be written
  std::vector<FieldChange> changes;  // empty: unchanged
};

struct Preview {
  /// The number of controllers when the write carries another, then the
  /// date, IP and Modbus pages' fields, in that order.
  std::vector<FieldChange> fields;
  std::vector<ControllerPreview> controllers;  // every controller, list order
  /// What the sequence will send, one line per step: "Command 12: write
  /// 250 controllers", "Command 37: Modbus settings", ...
  std::vector<std::string> sends;
  /// The network way and a new IP address: the wizard will lose the gateway
  /// at the address it uses now.
  bool address_change_on_network = false;
  std::vector<std::string> warnings;  // CrossChecks
  /// Why the write cannot go whole (WriteStoppers): when any, it is refused
  /// before anything is sent, by the wizard and by nivarctl alike.
  std::vector<std::string> refusals;

  std::size_t changed_controllers() const;
  bool nothing_changed() const;  // no field and no controller changes
};

/// The preview of sending `sequence` (the apply sequence's messages in order, as
/// JSON: command 12 per controller, 37, 14, 22, 31) to a gateway that held
/// `before`. The clock's time ("rtc_value") is never a change: it is always
/// the PC's. Controller fields compare as the controllers page shows them
/// (name, serial code, custom address and port, emulated), so a real
/// controller that keeps no custom assignment is unchanged although its
/// command 12 carries "device_addr" 0.
Preview MakePreview(const GatewayState& before, const std::vector<Json>& sequence,
                    bool network_way);

}  // namespace nivar
