/*
 * Works out what a sequence of messages would change on a gateway, without sending anything.
 * MakePreview walks the sequence once, sets the "arg" of a message beside the matching part of the
 * state read earlier, and gathers differing fields in one list per page; the lists are joined
 * after the loop. A controller message that can be read gets an entry whether or not it changes
 * anything. The send lines, warnings and refusals are then derived separately from the same
 * sequence.
 */
#include "apply/preview.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "apply/checks.h"
#include "apply/field_views.h"
#include "protocol/ipv4.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

constexpr long long kMinutesPerHour = 60;

/// The daylight-saving rules as the date page's menu names them; the
/// position is "rtc_dst".
constexpr const char* kDstRules[] = {"Off", "Eu", "USA", "Pacific"};

// A position outside the menu is still shown, as its number: 2 gives "USA", 7 gives "rule 7", and
// an absent or unreadable value gives "none".
std::string DstText(std::optional<std::int64_t> dst) {
  if (!dst) return "none";
  if (*dst >= 0 && *dst < static_cast<std::int64_t>(std::size(kDstRules))) return kDstRules[*dst];
  return "rule " + std::to_string(*dst);
}

/// "UTC+01:00", as the date page's menu writes a zone.
std::string ZoneText(std::optional<std::int64_t> minutes) {
  if (!minutes) return "none";
  // Negated as unsigned because the lowest 64-bit value has no positive counterpart in the signed
  // type. -90 becomes 90 with the sign printed apart, so 90 / 60 and 90 % 60 give "UTC-01:30".
  const unsigned long long magnitude = *minutes < 0
                                           ? 0ULL - static_cast<unsigned long long>(*minutes)
                                           : static_cast<unsigned long long>(*minutes);
  // Room for any 64-bit value: at most 18 digits of hours, plus "UTC", sign, colon, two digits and
  // the terminator.
  char buf[48];
  std::snprintf(buf, sizeof buf, "UTC%c%02llu:%02llu", *minutes < 0 ? '-' : '+',
                magnitude / kMinutesPerHour, magnitude % kMinutesPerHour);
  return buf;
}

// Appends to out only what differs. The values compare as optionals, so a rule the gateway did not
// report against a sent 0 is a change from "none" to "Off".
void CompareClock(const Json& clock, const Json& arg14, std::vector<FieldChange>& out) {
  const auto dst_before = ReadLooseInt(clock, "rtc_dst");
  const auto dst_after = ReadLooseInt(arg14, "rtc_dst");
  if (dst_before != dst_after)
    out.push_back({kDatePage, "Daylight saving time", DstText(dst_before), DstText(dst_after)});
  // A message without a zone leaves the gateway's as it is.
  if (arg14.contains("time_zone")) {
    const auto zone_before = ReadLooseInt(clock, "time_zone");
    const auto zone_after = ReadLooseInt(arg14, "time_zone");
    if (zone_before != zone_after)
      out.push_back({kDatePage, "Time zone", ZoneText(zone_before), ZoneText(zone_after)});
  }
  // A missing switch counts as off on both sides, so a message that says false to a gateway that
  // reported nothing is no change.
  const bool sync_before = ReadLooseBool(clock, "sync_clock_with_cloud").value_or(false);
  const bool sync_after = ReadLooseBool(arg14, "sync_clock_with_cloud").value_or(false);
  if (sync_before != sync_after) {
    out.push_back({kDatePage, "Enable sync with cloud", sync_before ? "on" : "off",
                   sync_after ? "on" : "off"});
  }
}

std::string ControllersLine(std::size_t n) {
  return "Command 12: write " + std::to_string(n) + (n == 1 ? " controller" : " controllers");
}

std::string SendLine(int cmd) {
  switch (cmd) {
    case kCmdModbus:
      return "Command 37: Modbus settings";
    case kCmdClock:
      return "Command 14: clock set to the PC's time";
    case kCmdNetwork:
      return "Command 22: network settings";
    case kCmdRestart:
      return "Command 31: restart the gateway";
    default:
      return "Command " + std::to_string(cmd);
  }
}

/// One line per step; a run of controller writes is one line.
std::vector<std::string> Sends(const std::vector<Json>& sequence) {
  std::vector<std::string> lines;
  std::size_t run = 0;
  for (const Json& message : sequence) {
    const int cmd = CommandOf(message);
    if (cmd == kCmdController) {
      ++run;
      continue;
    }
    // Closes the run before the line of the message that ended it, and resets the count so that a
    // later run starts at 0. Three controller writes followed by command 37 give two lines.
    if (run > 0) lines.push_back(ControllersLine(std::exchange(run, 0)));
    lines.push_back(SendLine(cmd));
  }
  // A run that reaches the end of the sequence has no later message to close it.
  if (run > 0) lines.push_back(ControllersLine(run));
  return lines;
}

}  // namespace

std::size_t Preview::changed_controllers() const {
  std::size_t n = 0;
  for (const ControllerPreview& c : controllers)
    if (!c.changes.empty()) ++n;
  return n;
}

// Judges by field values alone: sends can still hold lines when this is true, since a sequence
// that rewrites the same values is still sent.
bool Preview::nothing_changed() const { return fields.empty() && changed_controllers() == 0; }

Preview MakePreview(const GatewayState& before, const std::vector<Json>& sequence,
                    bool network_way) {
  // Stands in for the old record of a controller beyond the end of the list that was read. It is
  // static so that the reference taken in the loop can bind to it without a copy.
  static const Json kNoRecord = Json::object();
  Preview p;
  // Gathered by page, so that the preview reads in the pages' order
  // whatever the order of the sequence.
  std::vector<FieldChange> clock, network, modbus;
  std::size_t controller_writes = 0;
  for (const Json& message : sequence) {
    const Json* arg = ArgOf(message);
    if (!arg) continue;
    switch (CommandOf(message)) {
      case kCmdController: {
        // Counted before the message is read, so a controller write that ControllerOf rejects
        // still counts towards the number of controllers, though it gets no entry of its own.
        ++controller_writes;
        const auto write = ControllerOf(*arg);
        if (!write) break;
        const Json& record =
            write->index < before.controllers.size() ? before.controllers[write->index] : kNoRecord;
        const ControllerView was = ViewOfRecord(record);
        const ControllerView will = ViewOfMessage(*write->ctl, was);
        ControllerPreview c;
        c.index = write->index;
        c.name = will.name;
        CompareControllers(ControllerLabel(write->index, will.name), was, will, c.changes);
        p.controllers.push_back(std::move(c));
        break;
      }
      case kCmdClock:
        CompareClock(before.clock, *arg, clock);
        break;
      case kCmdNetwork: {
        const NetworkView was = ViewOf21(before.network);
        const NetworkView will = ViewOf22(*arg);
        CompareNetwork(was, will, !will.dhcp, network);
        // On the network way the wizard talks to the gateway at the address
        // it has now; a new static address, or DHCP switched either way,
        // may leave it with no gateway to talk to.
        p.address_change_on_network =
            network_way && (was.dhcp != will.dhcp || (!will.dhcp && !SameAddress(was.ip, will.ip)));
        break;
      }
      case kCmdModbus:
        // With no Modbus settings in the state there is nothing to compare against, so the message
        // adds no fields here; its line in sends remains.
        if (before.modbus) CompareModbus(*before.modbus, *arg, *before.modbus, modbus);
        break;
      default:
        break;
    }
  }
  // A sequence without controller writes leaves the list alone, so zero writes is not a change to
  // zero controllers. With 12 controllers before and 10 writes the field reads "12" to "10".
  if (controller_writes != before.controllers.size() && controller_writes > 0) {
    p.fields.push_back({kControllersPage, "Number of controllers",
                        std::to_string(before.controllers.size()),
                        std::to_string(controller_writes)});
  }
  // Appended after the number of controllers, which must already be in fields to stay first.
  for (auto* page : {&clock, &network, &modbus})
    p.fields.insert(p.fields.end(), page->begin(), page->end());
  p.sends = Sends(sequence);
  p.warnings = CrossChecks(before, sequence);
  p.refusals = WriteStoppers(before, sequence);
  return p;
}

}  // namespace nivar
