#pragma once
// The command numbers of recorded requests, for tests that check what was
// sent and in which order.

#include <set>
#include <string>
#include <vector>

#include "sim/gateway_model.h"

namespace nivar::testing {

/// The commands that change the gateway: the controllers (12), the clock
/// (14), the network settings (22), the restart (31) and Modbus (37).
inline const std::set<int> kWriteCommands{12, 14, 22, 31, 37};

/// The reads the pages repeat while shown: the identity (10), the
/// controller list (11) and the status (30).
inline const std::set<int> kPollCommands{10, 11, 30};

/// The command of each request, in order; -1 for one that names none.
inline std::vector<int> CommandsOf(const std::vector<std::string>& requests) {
  std::vector<int> out;
  for (const std::string& r : requests) out.push_back(sim::PeekCommand(r).value_or(-1));
  return out;
}

/// The same, leaving out the commands in `left_out`.
inline std::vector<int> CommandsOf(const std::vector<std::string>& requests,
                                   const std::set<int>& left_out) {
  std::vector<int> out;
  for (const int cmd : CommandsOf(requests))
    if (!left_out.count(cmd)) out.push_back(cmd);
  return out;
}

}  // namespace nivar::testing
