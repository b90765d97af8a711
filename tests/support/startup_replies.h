#pragma once
// What a simulated gateway answers to the reads made on connecting to it,
// by command, the way a backup keeps them.

#include <map>
#include <span>
#include <string>
#include <vector>

#include "protocol/startup_reads.h"
#include "protocol/wire.h"
#include "sim/gateway_model.h"

namespace nivar::testing {

/// The Modbus page's read, which a backup before a write keeps beside the
/// start-up replies.
inline constexpr StartupRead kModbusRead{36, kCmd36, nullptr};

/// `reads` followed by the Modbus page's read.
inline std::vector<StartupRead> WithModbus(std::span<const StartupRead> reads) {
  std::vector<StartupRead> all(reads.begin(), reads.end());
  all.push_back(kModbusRead);
  return all;
}

/// The wizard's reads at connection over USB and the Modbus page's: what its
/// backup before a write keeps.
inline const std::vector<StartupRead> kWizardReads = WithModbus(kUsbStartupReads);

/// Every start-up read (the network way makes them all, the gateway's status
/// included) and the Modbus page's, as a backup may hold them.
inline const std::vector<StartupRead> kBackupReads = WithModbus(kNetworkStartupReads);

/// The replies of `reads` from `model`, by command.
inline std::map<int, std::string> StartupReplies(
    sim::GatewayModel& model, std::span<const StartupRead> reads = kWizardReads) {
  std::map<int, std::string> replies;
  for (const StartupRead& read : reads) replies[read.cmd] = model.Handle(read.message);
  return replies;
}

}  // namespace nivar::testing
