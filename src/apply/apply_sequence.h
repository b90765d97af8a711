#pragma once
/// The apply sequence: every message a write will send, in order, made
/// on the UI thread from the pages (or from a backup) before anything goes
/// out, so that the installer sees exactly what will be sent and the write
/// itself can run on a thread of its own. Only the clock's message waits for
/// its turn: it carries the PC's time of sending.

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "apply/clock_settings.h"
#include "protocol/wire.h"

namespace nivar {

/// What one step of the sequence writes.
enum class StepKind { kController, kModbus, kClock, kNetwork, kRestart };

struct ApplyStep {
  StepKind kind;
  /// The wire text; empty for the clock, whose message is made when its
  /// turn comes (ApplySequence::Message).
  std::string message;
};

struct ApplySequence {
  std::vector<ApplyStep> steps;
  ClockSettings clock;  // what the clock step sends with the PC's time

  /// Whether the sequence writes Modbus settings (and so ends with the
  /// restart).
  bool modbus() const;
  /// The number of controller steps.
  std::size_t controllers() const;
  /// The index of the restart step, or steps.size() when there is none.
  std::size_t restart_index() const;

  /// The step's message as it goes out at `now`.
  std::string Message(const ApplyStep& step, std::time_t now) const;
  /// Every message as JSON, the clock's at `now`: what the preview and the
  /// checks take.
  std::vector<Json> Messages(std::time_t now) const;
};

/// The warning shown when the gateway answers -1 to a step of `kind`, which
/// ends the sequence; nullptr when the step's reply is not read.
const char* RefusalOf(StepKind kind);

/// The apply sequence from what the pages hold: command 12 for each of
/// `controllers` (already built, list order), then 37 when `modbus37` is not
/// empty, 14 with `clock`, 22, and 31 after a Modbus write.
ApplySequence MakeApplySequence(std::vector<std::string> controllers, std::string modbus37,
                                const ClockSettings& clock, std::string network22);

/// The same sequence from messages as JSON in their order (a backup's
/// settings, put back): each takes its step by its "cmd" (12, 37, 14, 22,
/// 31; any other is left out), and the clock step keeps the settings of the
/// command 14 given and sends the PC's time.
ApplySequence SequenceOfMessages(const std::vector<Json>& messages);

/// The steps of each kind in the range [first, last) of a sequence, and
/// where its controllers stand among the sequence's: what the lines and
/// phrases that tell a write's steps count.
struct StepTally {
  std::size_t first_controller = 0;  // from 1; 0: none in the range
  std::size_t controllers = 0;
  bool modbus = false, clock = false, network = false, restart = false;
};
StepTally TallySteps(const ApplySequence& sequence, std::size_t first, std::size_t last);

/// The steps of `t` in a sentence, `controllers` (their words, empty for
/// none) first: "3 of 5 controllers, the Modbus settings, the clock";
/// "nothing" when there are none.
std::string StepsPhrase(const std::string& controllers, const StepTally& t);

/// One line per kind of step among the first `sent` steps, for the report:
/// "Command 12: 120 of 250 controllers", "Command 37: Modbus settings", ...
std::vector<std::string> SentLines(const ApplySequence& sequence, std::size_t sent);

/// What the first `sent` steps wrote, in a sentence for the installer:
/// "120 of 250 controllers", "250 of 250 controllers, the Modbus settings,
/// the clock"; "nothing" when no step was sent.
std::string SentPhrase(const ApplySequence& sequence, std::size_t sent);

/// Why nothing is read back after a write that moves the gateway away from
/// the address the network link uses: the read-back's note for `sequence`.
std::string AddressChangeNote(const ApplySequence& sequence);

}  // namespace nivar
