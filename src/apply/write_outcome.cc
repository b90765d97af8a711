/*
 * Turns the point where a write ended into the texts its records show. The step list is cut at two
 * positions: the accepted count, and the first step not sent, which FirstUnsent works out. Lines
 * and Phrase tally any range between such cuts, so the line lists, the sentences and the JSON
 * agree on which step belongs to which group. Nothing is kept between calls.
 */
#include "apply/write_outcome.h"

#include <algorithm>

namespace nivar {

namespace {

// "controller 4 of 5" alone; "3 of 5 controllers" from the first; else
// "controllers 4 to 5 of 5".
std::string ControllersText(const StepTally& t, std::size_t planned) {
  // Callers pass a tally with at least one controller; a count of 0 would read as "0 of 5
  // controllers" or as a range running backwards.
  const std::string of = " of " + std::to_string(planned);
  if (t.controllers == 1) return "controller " + std::to_string(t.first_controller) + of;
  if (t.first_controller <= 1) return std::to_string(t.controllers) + of + " controllers";
  // The end of the range is inclusive: first 4 with 2 controllers gives 4 + 2 - 1 = 5.
  return "controllers " + std::to_string(t.first_controller) + " to " +
         std::to_string(t.first_controller + t.controllers - 1) + of;
}

std::vector<std::string> Lines(const ApplySequence& sequence, std::size_t first, std::size_t last) {
  const StepTally t = TallySteps(sequence, first, last);
  std::vector<std::string> lines;
  if (t.controllers > 0)
    lines.push_back("Command 12: " + ControllersText(t, sequence.controllers()));
  if (t.modbus) lines.push_back("Command 37: Modbus settings");
  if (t.clock) lines.push_back("Command 14: clock set to the PC's time");
  if (t.network) lines.push_back("Command 22: network settings");
  if (t.restart) lines.push_back("Command 31: restart");
  return lines;
}

std::string Phrase(const ApplySequence& sequence, std::size_t first, std::size_t last) {
  const StepTally t = TallySteps(sequence, first, last);
  return StepsPhrase(t.controllers > 0 ? ControllersText(t, sequence.controllers()) : "", t);
}

const char* FailureText(StepFailure f) {
  switch (f) {
    case StepFailure::kNone:
      return "";
    case StepFailure::kRefused:
      return "refused";
    case StepFailure::kUnreadable:
      return "no readable reply";
    case StepFailure::kUnanswered:
      return "no reply";
  }
  return "";
}

// The first step not sent.
std::size_t FirstUnsent(const ApplySequence& sequence, const PlanOutcome& o) {
  // A failed step was sent, so it moves the cut one further: 3 accepted and a refusal give 4, 3
  // accepted and no failure give 3. The cap keeps the cut inside the list when a failure is set
  // but no step is left.
  return std::min(sequence.steps.size(), o.accepted + (o.failure == StepFailure::kNone ? 0 : 1));
}

}  // namespace

OutcomeLines LinesOf(const ApplySequence& sequence, const PlanOutcome& outcome) {
  OutcomeLines l;
  const std::size_t unsent = FirstUnsent(sequence, outcome);
  l.accepted = Lines(sequence, 0, outcome.accepted);
  l.failed = Lines(sequence, outcome.accepted, unsent);
  l.not_sent = Lines(sequence, unsent, sequence.steps.size());
  // The reason is set only beside a failed step, so it stays empty whenever that group does.
  if (!l.failed.empty()) l.failure = FailureText(outcome.failure);
  return l;
}

std::string OutcomeSentence(const ApplySequence& sequence, const PlanOutcome& outcome) {
  const std::size_t unsent = FirstUnsent(sequence, outcome);
  std::string out = "accepted: " + Phrase(sequence, 0, outcome.accepted);
  if (unsent > outcome.accepted)
    out += std::string("; ") + FailureText(outcome.failure) + ": " +
           Phrase(sequence, outcome.accepted, unsent);
  if (unsent < sequence.steps.size())
    out += "; not sent: " + Phrase(sequence, unsent, sequence.steps.size());
  return out;
}

std::string StoppedSentence(const ApplySequence& sequence, const PlanOutcome& outcome) {
  const std::size_t unsent = FirstUnsent(sequence, outcome);
  if (unsent == outcome.accepted) return "";
  const std::string step = Phrase(sequence, outcome.accepted, unsent);
  std::string out = "Stopped: ";
  // kNone has already returned above, as it leaves both cuts equal, so the last branch stands for
  // kUnanswered alone.
  out += outcome.failure == StepFailure::kRefused      ? "the gateway refused " + step
         : outcome.failure == StepFailure::kUnreadable ? "no readable reply to " + step
                                                       : "no reply to " + step;
  const std::string written = Phrase(sequence, 0, outcome.accepted);
  if (outcome.accepted == 0) return out + "; nothing was written.";
  return out + "; " + written + " " + (outcome.accepted == 1 ? "was" : "were") + " written.";
}

std::vector<std::string> ControllerMarks(const ApplySequence& sequence,
                                         const PlanOutcome& outcome) {
  const std::size_t unsent = FirstUnsent(sequence, outcome);
  std::vector<std::string> marks;
  // The index runs over every kind of step because both cuts are positions in the whole sequence;
  // counting controllers alone would shift the marks if another step came between them.
  for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
    if (sequence.steps[i].kind != StepKind::kController) continue;
    if (i < outcome.accepted) {
      marks.emplace_back("Written");
    } else if (i < unsent) {
      std::string f = FailureText(outcome.failure);
      // Capitalizes by ASCII offset, "refused" to "Refused", which needs FailureText to start with
      // a lower-case letter.
      if (!f.empty()) f[0] = static_cast<char>(f[0] - 'a' + 'A');
      marks.push_back(std::move(f));
    } else {
      marks.emplace_back("Not sent");
    }
  }
  return marks;
}

Json OutcomeJson(const ApplySequence& sequence, const PlanOutcome& outcome) {
  const OutcomeLines l = LinesOf(sequence, outcome);
  return {{"accepted", l.accepted},
          {"failed", l.failed},
          {"failure", l.failure},
          {"not_sent", l.not_sent},
          {"controllers", ControllerMarks(sequence, outcome)}};
}

}  // namespace nivar
