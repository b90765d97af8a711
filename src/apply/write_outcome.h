#pragma once
/// Where a write's steps ended, told the same way in every record of it:
/// nivarctl's message, the report (HTML and JSON), readback.json and the
/// last line of sent.jsonl. A step the gateway refused was sent but not
/// accepted, so the outcome names three groups: the steps the gateway
/// accepted, the one it refused or did not answer, and those not sent.

#include <cstddef>
#include <string>
#include <vector>

#include "apply/apply_sequence.h"
#include "protocol/wire.h"

namespace nivar {

/// How the step after the accepted ones ended, when it was sent.
enum class StepFailure {
  kNone,        // no step failed: the ones after the accepted were not sent
  kRefused,     // the gateway answered -1
  kUnreadable,  // its reply could not be read
  kUnanswered,  // its exchange failed: no reply came
};

/// The first `accepted` steps of the sequence were accepted; when `failure` is
/// set, the step at `accepted` was sent and not accepted; every step after
/// those was not sent.
struct PlanOutcome {
  std::size_t accepted = 0;
  StepFailure failure = StepFailure::kNone;
};

/// The outcome in lines, one per kind of step of each group:
/// "Command 12: 3 of 3 controllers", "Command 37: Modbus settings",
/// "Command 12: controller 4 of 5"; the failed group holds at most one.
struct OutcomeLines {
  std::vector<std::string> accepted, failed, not_sent;
  std::string failure;  // "refused", "no readable reply", "no reply"; empty: none
};

OutcomeLines LinesOf(const ApplySequence& sequence, const PlanOutcome& outcome);

/// The outcome in one sentence for a message: "accepted: 2 of 3
/// controllers; refused: controller 3 of 3; not sent: the clock, the
/// network settings".
std::string OutcomeSentence(const ApplySequence& sequence, const PlanOutcome& outcome);

/// The line a write that stopped on a step leaves on the page and in the
/// report: "Stopped: no readable reply to controller 17 of 250; 16 of 250
/// controllers were written." Empty when no step failed.
std::string StoppedSentence(const ApplySequence& sequence, const PlanOutcome& outcome);

/// What became of each controller's record, in list order (the order the
/// controller steps go out): "Written", "Refused", "No readable reply",
/// "No reply" or "Not sent".
std::vector<std::string> ControllerMarks(const ApplySequence& sequence, const PlanOutcome& outcome);

/// The outcome as JSON: {"accepted": [...], "failed": [...], "failure":
/// "refused", "not_sent": [...], "controllers": [...]}, the lists as
/// LinesOf gives them and each controller's mark (ControllerMarks).
Json OutcomeJson(const ApplySequence& sequence, const PlanOutcome& outcome);

}  // namespace nivar
