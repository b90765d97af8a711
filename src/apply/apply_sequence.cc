/*
 * Builds the ordered list of commands that applies a configuration and puts into words how far it
 * got. MakeApplySequence starts from finished message texts, SequenceOfMessages from parsed ones;
 * both leave the clock step's text empty, and Message writes it from the sequence's clock settings
 * and the time it is given. TallySteps sums up a range of steps, and SentLines and SentPhrase turn
 * that tally into text.
 */
#include "apply/apply_sequence.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "protocol/protocol.h"

namespace nivar {

namespace {

constexpr const char* kDeviceError = "Error writing device configuration";
constexpr const char* kModbusError = "Error writing modbus parameters";

// The first number comes from the tallied range, the second from the whole sequence: three sent
// out of five gives "3 of 5 controllers".
std::string OfControllers(const ApplySequence& sequence, const StepTally& t) {
  return std::to_string(t.controllers) + " of " + std::to_string(sequence.controllers()) +
         " controllers";
}

/// The clock settings a command 14 carries.
ClockSettings SettingsOf14(const Json& message) {
  ClockSettings s;
  const auto it = message.find("arg");
  if (it == message.end() || !it->is_object()) return s;
  // A number that is missing or does not fit an int leaves the field at its default, so the cast
  // below cannot change a value.
  if (const auto dst = ReadLooseInt(*it, "rtc_dst"); dst && *dst >= INT_MIN && *dst <= INT_MAX)
    s.dst = static_cast<int>(*dst);
  if (const auto zone = ReadLooseInt(*it, "time_zone");
      zone && *zone >= INT_MIN && *zone <= INT_MAX)
    s.zone = static_cast<int>(*zone);
  s.sync = ReadLooseBool(*it, "sync_clock_with_cloud").value_or(false);
  return s;
}

}  // namespace

bool ApplySequence::modbus() const {
  for (const ApplyStep& s : steps)
    if (s.kind == StepKind::kModbus) return true;
  return false;
}

std::size_t ApplySequence::controllers() const {
  std::size_t n = 0;
  for (const ApplyStep& s : steps) n += s.kind == StepKind::kController;
  return n;
}

// Without a restart this is steps.size(), one past the last step, so compare before indexing with
// it.
std::size_t ApplySequence::restart_index() const {
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].kind == StepKind::kRestart) return i;
  return steps.size();
}

// The clock's text is made anew on each call, so a sequence built earlier still carries the time
// of `now`.
std::string ApplySequence::Message(const ApplyStep& step, std::time_t now) const {
  return step.kind == StepKind::kClock ? ClockMessage(clock, now) : step.message;
}

std::vector<Json> ApplySequence::Messages(std::time_t now) const {
  std::vector<Json> out;
  out.reserve(steps.size());
  // This form of parse throws on text that is not JSON, so each step's message has to be valid.
  for (const ApplyStep& s : steps) out.push_back(Json::parse(Message(s, now)));
  return out;
}

// The clock and the restart give null, which a caller must check for before making a string of it.
const char* RefusalOf(StepKind kind) {
  switch (kind) {
    case StepKind::kController:
    case StepKind::kNetwork:
      return kDeviceError;
    case StepKind::kModbus:
      return kModbusError;
    case StepKind::kClock:
    case StepKind::kRestart:
      break;
  }
  return nullptr;
}

// An empty `modbus37` leaves out the restart along with the Modbus step: two controllers make four
// steps without it and six with it. The restart is last, after the network settings.
ApplySequence MakeApplySequence(std::vector<std::string> controllers, std::string modbus37,
                                const ClockSettings& clock, std::string network22) {
  ApplySequence sequence;
  sequence.clock = clock;
  for (std::string& m : controllers)
    sequence.steps.push_back({StepKind::kController, std::move(m)});
  const bool modbus = !modbus37.empty();
  if (modbus) sequence.steps.push_back({StepKind::kModbus, std::move(modbus37)});
  sequence.steps.push_back({StepKind::kClock, ""});
  sequence.steps.push_back({StepKind::kNetwork, std::move(network22)});
  if (modbus) sequence.steps.push_back({StepKind::kRestart, WriteWire(Cmd31())});
  return sequence;
}

// Keeps the order of the messages and drops those without a readable command number or with one
// not listed here. The sequence has a single `clock`, so the settings of the last command 14 hold
// for each clock step.
ApplySequence SequenceOfMessages(const std::vector<Json>& messages) {
  ApplySequence sequence;
  for (const Json& m : messages) {
    const auto cmd = ReadLooseInt(m, "cmd");
    if (!cmd) continue;
    switch (*cmd) {
      case kCmdController:
        sequence.steps.push_back({StepKind::kController, WriteWire(m)});
        break;
      case kCmdModbus:
        sequence.steps.push_back({StepKind::kModbus, WriteWire(m)});
        break;
      case kCmdClock:
        sequence.clock = SettingsOf14(m);
        sequence.steps.push_back({StepKind::kClock, ""});
        break;
      case kCmdNetwork:
        sequence.steps.push_back({StepKind::kNetwork, WriteWire(m)});
        break;
      case kCmdRestart:
        sequence.steps.push_back({StepKind::kRestart, WriteWire(m)});
        break;
      default:
        break;
    }
  }
  return sequence;
}

// Covers `first` up to but not including `last`, which is cut to the number of steps, so a caller
// may pass a larger one.
StepTally TallySteps(const ApplySequence& sequence, std::size_t first, std::size_t last) {
  StepTally t;
  last = std::min(last, sequence.steps.size());
  std::size_t before = 0;
  for (std::size_t i = 0; i < last; ++i) {
    const StepKind kind = sequence.steps[i].kind;
    if (i < first) {
      before += kind == StepKind::kController;
      continue;
    }
    switch (kind) {
      case StepKind::kController:
        // Controllers are numbered from 1 over the whole sequence: when it begins with five of
        // them, the range 2 to 4 has `before` at 2 and gives first_controller 3 and controllers 2.
        if (t.controllers++ == 0) t.first_controller = before + 1;
        break;
      case StepKind::kModbus:
        t.modbus = true;
        break;
      case StepKind::kClock:
        t.clock = true;
        break;
      case StepKind::kNetwork:
        t.network = true;
        break;
      case StepKind::kRestart:
        t.restart = true;
        break;
    }
  }
  return t;
}

std::vector<std::string> SentLines(const ApplySequence& sequence, std::size_t sent) {
  const StepTally t = TallySteps(sequence, 0, sent);
  std::vector<std::string> lines;
  if (t.controllers > 0) lines.push_back("Command 12: " + OfControllers(sequence, t));
  if (t.modbus) lines.push_back("Command 37: Modbus settings");
  if (t.clock) lines.push_back("Command 14: clock set to the PC's time");
  if (t.network) lines.push_back("Command 22: network settings");
  if (t.restart) lines.push_back("Command 31: restart");
  return lines;
}

std::string StepsPhrase(const std::string& controllers, const StepTally& t) {
  std::vector<std::string> parts;
  if (!controllers.empty()) parts.push_back(controllers);
  if (t.modbus) parts.push_back("the Modbus settings");
  if (t.clock) parts.push_back("the clock");
  if (t.network) parts.push_back("the network settings");
  if (t.restart) parts.push_back("the restart");
  if (parts.empty()) return "nothing";
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// With nothing sent the controllers' part stays empty and the result is "nothing", not "0 of 3
// controllers". Four steps sent of three controllers and a Modbus step give "3 of 3 controllers,
// the Modbus settings".
std::string SentPhrase(const ApplySequence& sequence, std::size_t sent) {
  const StepTally t = TallySteps(sequence, 0, sent);
  const bool controllers = sequence.controllers() > 0 && sent > 0;
  return StepsPhrase(controllers ? OfControllers(sequence, t) : "", t);
}

std::string AddressChangeNote(const ApplySequence& sequence) {
  for (const ApplyStep& step : sequence.steps) {
    if (step.kind != StepKind::kNetwork) continue;
    // Parsed without exceptions: bad text gives a value that is no object, `arg` stays null and
    // the general sentence at the end is used.
    const Json message = Json::parse(step.message, nullptr, false);
    const Json* arg = message.is_object() && message.contains("arg") ? &message["arg"] : nullptr;
    if (arg && ReadLooseBool(*arg, "dhcp_enable").value_or(false))
      return "The settings could not be read back: the gateway now takes its address from DHCP.";
    if (arg && arg->contains("ip_addr") && (*arg)["ip_addr"].is_string()) {
      return "The settings could not be read back: the gateway's address changed to " +
             (*arg)["ip_addr"].get<std::string>() + ".";
    }
  }
  return "The settings could not be read back: the gateway's address changed.";
}

}  // namespace nivar
