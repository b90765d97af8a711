/*
 * Compares the messages about to be sent with the state read from the gateway and turns each
 * contradiction into a sentence for the installer. Both entry points first reduce the message list
 * to one Sequence, whose pointers lead into the caller's messages, so those must stay alive and
 * unmoved until the checks return. CrossChecks lays that Sequence over the gateway's records to
 * learn where the controllers will stand, then runs the address, network and Modbus checks, which
 * append to one shared list in that order. WriteStoppers looks only at the controller count and at
 * whether the gateway has Modbus settings.
 */
#include "apply/checks.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "apply/field_views.h"
#include "apply/modbus_menus.h"
#include "protocol/ipv4.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

/// The Modbus addresses a custom assignment can name.
constexpr IntRange kModbusAddress{1, 247};
/// Names listed in one warning before the rest are counted.
constexpr std::size_t kNamesShown = 5;

/// "A", "A and B", "A, B and C", "A, B, C, D, E and 3 more".
std::string JoinNames(const std::vector<std::string>& names) {
  // With 8 names, shown is 5 and rest is 3: the fifth name still gets a comma, because the closing
  // "and" belongs to the count. An empty list gives an empty string.
  std::string out;
  const std::size_t shown = std::min(names.size(), kNamesShown);
  const std::size_t rest = names.size() - shown;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += (i + 1 == shown && rest == 0) ? " and " : ", ";
    out += names[i];
  }
  if (rest > 0) out += " and " + std::to_string(rest) + " more";
  return out;
}

/// Where a controller will be after the write: a port 0 to 3 and a Modbus
/// address, from a custom assignment or from its own place.
struct Placement {
  std::string label;
  std::int64_t port = 0;
  std::int64_t address = 0;
  // Decides in CheckAddresses which side of a clash the warning asks the installer to change.
  bool custom = false;
};

// The parts of a message list that the checks need. The pointers are borrowed from the messages
// and own nothing.
struct Sequence {
  std::vector<const Json*> controllers;  // by list index; null: not written
  std::optional<std::int64_t> chunk_num;
  // Counts each command 12 that has an argument, even one whose controller cannot be read or whose
  // index is past the gateway's list, so that a list of the wrong length still shows in the count.
  std::size_t controller_writes = 0;
  const Json* network = nullptr;
  const Json* modbus = nullptr;
};

// Sizes the controller list by the gateway's records, not by the messages, so Placements can index
// both with the same i. When a controller, the network or the Modbus settings occur twice, the
// later message wins.
Sequence ReadSequence(const GatewayState& before, const std::vector<Json>& sequence) {
  Sequence p;
  p.controllers.assign(before.controllers.size(), nullptr);
  for (const Json& message : sequence) {
    const Json* arg = ArgOf(message);
    if (!arg) continue;
    switch (CommandOf(message)) {
      case kCmdController: {
        ++p.controller_writes;
        // The first readable chunk count is kept; later messages do not replace it.
        if (!p.chunk_num) p.chunk_num = ReadLooseInt(*arg, "chunk_num");
        const auto write = ControllerOf(*arg);
        if (write && write->index < p.controllers.size()) p.controllers[write->index] = write->ctl;
        break;
      }
      case kCmdNetwork:
        p.network = arg;
        break;
      case kCmdModbus:
        p.modbus = arg;
        break;
      default:
        break;
    }
  }
  return p;
}

/// Every controller that will sit on a port with an address. A controller
/// whose custom assignment the write removes goes back to a place the
/// gateway never reported, so it is left out.
std::vector<Placement> Placements(const GatewayState& before, const Sequence& sequence,
                                  std::vector<std::string>& warnings) {
  std::vector<Placement> out;
  // Controllers that are not written take part with the place they have now, so a clash between a
  // written controller and an untouched one is found too.
  for (std::size_t i = 0; i < before.controllers.size(); ++i) {
    const ControllerView was = ViewOfRecord(before.controllers[i]);
    const ControllerView will =
        sequence.controllers[i] ? ViewOfMessage(*sequence.controllers[i], was) : was;
    const std::string label = ControllerLabel(i, will.name);
    // An assignment that is neither a serial port nor none gets no placement and so takes no part
    // in the port checks.
    if (will.custom.kind == Assignment::Kind::kPort) {
      out.push_back({label, will.custom.where, will.custom.address, true});
    } else if (will.custom.kind == Assignment::Kind::kNone && will.real_port) {
      out.push_back({label, *will.real_port, will.real_address, false});
    }
    // Only controllers the write carries are warned about here; an odd custom address already on
    // the gateway passes in silence. The placement above is made either way, so address 248 gives
    // this warning and can also appear in a clash.
    if (sequence.controllers[i] && will.custom.kind != Assignment::Kind::kNone &&
        !kModbusAddress.Has(will.custom.address)) {
      warnings.push_back(label + ": the custom address " + std::to_string(will.custom.address) +
                         " is not a Modbus address (1 to 247); the gateway may refuse it. "
                         "Correct it on the controllers page.");
    }
  }
  return out;
}

// Groups the placements by port and address, so three controllers on one spot give one warning and
// not three. The map's order makes the warnings come out by port, then by address.
void CheckAddresses(const std::vector<Placement>& placements, std::vector<std::string>& out) {
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<const Placement*>> by_place;
  for (const Placement& p : placements) by_place[{p.port, p.address}].push_back(&p);
  for (const auto& [place, group] : by_place) {
    if (group.size() < 2) continue;
    std::vector<std::string> real, custom;
    // The custom flag splits the group, and the split picks the wording below: all real, all
    // custom, or mixed. In the first two cases the list holds the whole group, at least two names,
    // which is why "both" or "all" fits.
    for (const Placement* p : group) (p->custom ? custom : real).push_back(p->label);
    const std::string where = PortName(place.first) + ": ";
    const std::string address = std::to_string(place.second);
    if (custom.empty()) {
      out.push_back(where + JoinNames(real) + (real.size() == 2 ? " both" : " all") +
                    " have Modbus address " + address +
                    ". Give one of them another address on the gateway, or check the "
                    "controllers page.");
    } else if (real.empty()) {
      out.push_back(where + JoinNames(custom) + (custom.size() == 2 ? " both" : " all") +
                    " have a custom assignment to Modbus address " + address +
                    ". Give one of them another custom address on the controllers page.");
    } else {
      out.push_back(where + "the custom assignment of " + JoinNames(custom) +
                    " uses Modbus address " + address + ", which " + JoinNames(real) +
                    (real.size() == 1 ? " has" : " have") +
                    " on that port. Give it another custom address or port on the controllers "
                    "page.");
    }
  }
}

void CheckRtuPort(const std::vector<Placement>& placements, const Json& arg37, const Json& arg36,
                  std::vector<std::string>& out) {
  // The RTU "port" sent in command 37 is a position in the list of ports the gateway reported, not
  // a port number. If that list were 1, 3, the value 1 would mean port 3, and that is what must be
  // compared with the placements.
  const auto index = ReadLooseInt(ObjectMember(arg37, "modbus_rtu"), "port");
  const auto ports = modbus_menu::PortNumbers(ObjectMember(arg36, "modbus_rtu"));
  // A missing index, or one outside the reported list, names no port, so there is nothing to
  // compare. The test also guards the array access below.
  if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= ports.size()) return;
  const std::int64_t port = ports[static_cast<std::size_t>(*index)];
  std::vector<std::string> users;
  for (const Placement& p : placements)
    if (p.port == port) users.push_back(p.label);
  if (users.empty()) return;
  out.push_back(PortName(port) + " is the Modbus RTU port and also the port of " +
                JoinNames(users) +
                ". Choose another RTU port on the Modbus page, or check the controllers' ports "
                "on the controllers page.");
}

void CheckModbusMenus(const Json& arg37, const Json& arg36, std::vector<std::string>& out) {
  for (const ModbusField& field : ModbusFields()) {
    // A field the message lacks is skipped, as is a value that the menus built from the gateway's
    // own report offer.
    const auto value = ModbusValue(arg37, field);
    if (!value || ModbusOffered(field, *value, arg36)) continue;
    const std::string shown = std::to_string(*value);
    // The limits are quoted only for a field that has a range and no list of choices; a field with
    // choices gets the general wording.
    const std::string offer = field.range && !field.choices
                                  ? ", which is outside the " + std::to_string(field.range->lo) +
                                        " to " + std::to_string(field.range->hi) +
                                        " the Modbus page accepts"
                                  : ", which the Modbus page does not offer";
    const std::string fix = std::string(field.fix) + " on the Modbus page before writing.";
    // Tells a value the gateway itself reported, which merely goes back, from one the write brings
    // in. If the gateway reported no such field, the two optionals differ and the second wording
    // is used.
    if (ModbusValue(arg36, field) == value) {
      out.push_back("The gateway reports Modbus " + std::string(field.noun) + " " + shown + offer +
                    "; the gateway may refuse it when it goes back. " + fix);
    } else {
      out.push_back("The write would send Modbus " + std::string(field.noun) + " " + shown + offer +
                    "; the gateway may refuse it. " + fix);
    }
  }
}

void CheckNetwork(const Json& arg22, std::vector<std::string>& out) {
  const NetworkView net = ViewOf22(arg22);
  // Under DHCP the static addresses are not checked at all.
  if (net.dhcp) return;
  constexpr const char* kFixThere = " Correct it on the IP address page.";
  // Returns the packed address, or nullopt after adding a warning. An empty Dns entry also gives
  // nullopt but without a warning, and the subnet test further down then skips it.
  auto read = [&](const char* caption, const std::string& text,
                  bool may_be_empty) -> std::optional<std::uint32_t> {
    auto packed = ReadIPv4(text);
    if (!packed && !(may_be_empty && text.empty()))
      out.push_back(std::string(caption) + " \"" + text + "\" is not an IPv4 address." + kFixThere);
    return packed;
  };
  const auto ip = read("The IP address", net.ip, false);
  const auto mask = read("The netmask", net.netmask, false);
  const auto gateway = read("The gateway", net.gateway, false);
  const auto dns1 = read("Dns 1", net.dns1, true);
  const auto dns2 = read("Dns 2", net.dns2, true);
  if (mask && !IsContiguousMask(*mask)) {
    out.push_back("The netmask " + net.netmask +
                  " is not a contiguous mask (ones, then zeros, as 255.255.255.0)." + kFixThere);
    // Without a contiguous mask there is no subnet to compare with, so the remaining tests would
    // only add misleading warnings.
    return;
  }
  if (!ip || !mask) return;
  const auto inside = [&](std::uint32_t a) { return (a & *mask) == (*ip & *mask); };
  const std::string subnet = "the subnet of " + net.ip + " with netmask " + net.netmask;
  // False for an unreadable gateway as well as for one outside the subnet; in both cases the Dns
  // servers are still checked below.
  const bool routed = gateway && inside(*gateway);
  if (gateway && !routed) {
    out.push_back("The gateway " + net.gateway + " is outside " + subnet +
                  ", so nothing outside the subnet can be reached. Correct the gateway or the "
                  "netmask on the IP address page.");
  }
  // A DNS server beyond the subnet is the common case (8.8.8.8) and is
  // reached through the gateway; it is only a mistake when no gateway in the
  // subnet leads to it.
  if (routed) return;
  for (const auto& [caption, server, text] :
       {std::tuple{"Dns 1", dns1, &net.dns1}, std::tuple{"Dns 2", dns2, &net.dns2}}) {
    if (server && !inside(*server)) {
      out.push_back(std::string(caption) + " " + *text + " is outside " + subnet +
                    " and no gateway leads to it. Correct it, or the gateway, on the IP address "
                    "page.");
    }
  }
}

/// How many controllers the sequence's list holds (its chunk count, else its
/// writes); nullopt when it writes none.
std::optional<std::size_t> CarriedControllers(const Sequence& p) {
  // Nullopt is not the same as a count of zero: a write without controllers must not be compared
  // with the gateway's list length.
  if (p.controller_writes == 0) return std::nullopt;
  // The announced count goes before the number of messages: a chunk count of 5 with 3 writes gives
  // 5. A missing or negative count falls back to the writes.
  return p.chunk_num && *p.chunk_num >= 0 ? static_cast<std::size_t>(*p.chunk_num)
                                          : p.controller_writes;
}

}  // namespace

std::vector<std::string> CrossChecks(const GatewayState& before,
                                     const std::vector<Json>& sequence) {
  std::vector<std::string> out;
  const Sequence p = ReadSequence(before, sequence);
  if (const auto carried = CarriedControllers(p)) {
    if (*carried != before.controllers.size()) {
      out.push_back("The write carries " + std::to_string(*carried) +
                    " controllers and the gateway has " +
                    std::to_string(before.controllers.size()) +
                    "; the gateway refuses a controller list of another length, so the write "
                    "would stop at the first controller. Read the gateway again before writing.");
    }
  }
  // Runs even when the sequence writes no controllers, so clashes already present on the gateway
  // are reported too.
  const std::vector<Placement> placements = Placements(before, p, out);
  CheckAddresses(placements, out);
  if (p.network) CheckNetwork(*p.network, out);
  // This case must come first: the branch after it dereferences the gateway's Modbus settings.
  if (p.modbus && !before.modbus) {
    out.push_back(
        "The gateway reported no Modbus settings, and the write carries them; the gateway will "
        "refuse them and the write stops there.");
  } else if (p.modbus) {
    CheckRtuPort(placements, *p.modbus, *before.modbus, out);
    CheckModbusMenus(*p.modbus, *before.modbus, out);
  }
  return out;
}

// Tests the same two conditions as CrossChecks but words them as reasons to refuse. With 12
// controllers on the gateway and 10 in the plan it returns one sentence; a sequence with neither
// controllers nor Modbus settings returns an empty list.
std::vector<std::string> WriteStoppers(const GatewayState& before,
                                       const std::vector<Json>& sequence) {
  std::vector<std::string> out;
  const Sequence p = ReadSequence(before, sequence);
  const auto carried = CarriedControllers(p);
  if (carried && *carried != before.controllers.size()) {
    const std::string has = std::to_string(before.controllers.size());
    const std::string wants = std::to_string(*carried);
    out.push_back("The gateway reports " + has + " controllers, the plan " + wants +
                  ". The gateway refuses a controller list of another length, so the write "
                  "would stop part way and leave the gateway half written. Write this plan to a "
                  "gateway with " +
                  wants + " controllers, or first bring this gateway's controllers to " + wants +
                  " (add or remove them on the gateway, then read it again).");
  }
  if (p.modbus && !before.modbus) {
    out.push_back(
        "The gateway reports no Modbus settings and the plan carries them: the gateway refuses "
        "them, so the write would stop part way. Write this plan to a gateway with Modbus.");
  }
  return out;
}

}  // namespace nivar
