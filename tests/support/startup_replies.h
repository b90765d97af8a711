#pragma once
// What a simulated gateway answers to the reads made on connecting to it,
// by command, the way a backup keeps them.

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "protocol/wire.h"
#include "sim/gateway_model.h"

namespace nivar::testing {

/// One read made on connecting: the command and its request.
struct StartupRead {
  int cmd;
  std::string_view request;
};

/// The wizard's reads at connection and the Modbus page's: what its backup
/// before a write keeps.
inline constexpr StartupRead kWizardReads[] = {{10, kCmd10}, {19, kCmd19}, {11, kCmd11},
                                               {21, kCmd21}, {13, kCmd13}, {26, kCmd26},
                                               {36, kCmd36}};

/// The same with the gateway's status (command 30), as a backup may also
/// hold it.
inline constexpr StartupRead kBackupReads[] = {{10, kCmd10}, {19, kCmd19}, {11, kCmd11},
                                               {21, kCmd21}, {13, kCmd13}, {26, kCmd26},
                                               {30, kCmd30}, {36, kCmd36}};

/// The replies of `reads` from `model`, by command.
inline std::map<int, std::string> StartupReplies(
    sim::GatewayModel& model, std::span<const StartupRead> reads = kWizardReads) {
  std::map<int, std::string> replies;
  for (const StartupRead& read : reads) replies[read.cmd] = model.Handle(read.request);
  return replies;
}

}  // namespace nivar::testing
