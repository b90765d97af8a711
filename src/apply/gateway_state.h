#pragma once
/// What the gateway held when the wizard read it, in the form the preview,
/// the checks and the read-back compare against: the controller records,
/// the network, clock and Modbus settings.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/wire.h"

namespace nivar {

struct GatewayState {
  std::vector<Json> controllers;  // the controller records, in list order (as decoded)
  Json network;                   // the command-21 "arg" (Jcmd21)
  Json clock;                     // the command-13 "arg" (Jcmd13)
  std::optional<Json> modbus;     // the command-36 "arg", when the gateway has Modbus
};

/// The state that the replies of the initial reads describe, by command
/// number as a backup keeps them: 11, 21 and 13, and 36 when the gateway
/// answered it with settings (a reply without "arg" means no Modbus).
/// nullopt, with the reason in words for the installer in `err`, when 11,
/// 21 or 13 is missing or cannot be read. The replies are outside input.
std::optional<GatewayState> StateFromReplies(const std::map<int, std::string>& replies,
                                             std::string* err);

/// One field whose value differs: on which page, which field, and the two
/// values as the page shows them (before: what was read or written; after:
/// what will be written or was read back).
struct FieldChange {
  std::string page;   // "Date and time", "IP address", "Modbus", "Controllers"
  std::string field;  // "Time zone", "IP address", "Cold room: name", ...
  std::string before;
  std::string after;

  bool operator==(const FieldChange&) const = default;
};

}  // namespace nivar
