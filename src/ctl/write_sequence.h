#pragma once
/// The apply sequence sent to one gateway from the terminal: the plan's
/// steps in order, each recorded in the backup before it goes, ending at the
/// gateway's first refusal; then what the gateway reports of it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "apply/apply_plan.h"
#include "apply/readback.h"
#include "protocol/wire.h"

namespace nivar {
class Backup;
}

namespace nivar::ctl {

class Gateway;

struct SequenceEnd {
  bool done = false;     // every step of the range sent and taken
  std::size_t next = 0;  // the first step not sent
  std::string detail;    // why it ended early
  std::vector<std::string> sent;
  std::vector<std::string> record_errors;  // what the backup could not keep
};

/// Sends steps [first, last) of `plan`. The clock's message carries the PC's
/// time of sending.
SequenceEnd SendSteps(Gateway& gw, const ApplyPlan& plan, std::size_t first, std::size_t last,
                      Backup* backup);

/// Reads back the controller list, the network settings and, with `modbus`,
/// the Modbus settings, and compares them with `sent`. An exchange that
/// fails leaves a note.
ReadBackResult ReadBack(Gateway& gw, const std::vector<std::string>& sent, bool modbus,
                        const Json& network_before);

}  // namespace nivar::ctl
