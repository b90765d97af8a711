/*
 * Turns the JSON settings of gateway messages into plain view values and lists where two such
 * views differ. Reports and writes encode the same setting differently, so each has its own
 * reader, and both readers fill the same struct. The Compare functions then append FieldChange
 * rows to a list the caller owns, without clearing it first. Controllers and network settings have
 * their own view structs, while Modbus settings are driven by one table that says where a value
 * sits, how it is shown and which values the page can hold. Apart from that table, built on first
 * use, nothing is kept between calls.
 */
#include "apply/field_views.h"

#include <algorithm>

#include "protocol/ipv4.h"

namespace nivar {

namespace {

// Port codes: 10 + the port for a custom assignment to ports 0 to 3; above
// 255 a packed IPv4 address; 0 in a command 12 removes an assignment.
constexpr std::int64_t kCustomPortBase = 10;
constexpr std::int64_t kLastPort = 3;
// Compared with a strict "greater than", so 255 itself is no address and the lowest code read as
// one is 256, which is 0.0.1.0.
constexpr std::int64_t kNoAssignment = 255;
constexpr std::int64_t kMaxPacked = 0xFFFFFFFFLL;
constexpr std::int64_t kTwoTo32 = 0x100000000LL;
constexpr std::int64_t kMinSigned32 = -0x80000000LL;

constexpr const char* kOn = "on";
constexpr const char* kOff = "off";
constexpr const char* kNone = "none";

/// A port code as an unsigned 32-bit pattern (the gateway may send it signed).
std::int64_t Unsigned32(std::int64_t code) {
  return code < 0 && code >= kMinSigned32 ? code + kTwoTo32 : code;
}

/// The assignment a port code names; kOther for a code that names none.
Assignment AssignmentOf(std::int64_t code, std::int64_t address) {
  Assignment a;
  a.address = address;
  // Codes 10 to 13 give ports 0 to 3, so 12 is port 2. The code must already have gone through
  // Unsigned32, or a high address would miss the branch below.
  if (code >= kCustomPortBase && code <= kCustomPortBase + kLastPort) {
    a.kind = Assignment::Kind::kPort;
    a.where = code - kCustomPortBase;
  } else if (code > kNoAssignment && code <= kMaxPacked) {
    a.kind = Assignment::Kind::kAddress;
    a.where = code;
  } else {
    a.kind = Assignment::Kind::kOther;
    // The raw code is kept so that Describe can still print it.
    a.where = code;
  }
  return a;
}

const Json& Section(const Json& arg, const char* section) {
  // A null section means the setting sits directly in the "arg" object. The result is a reference,
  // so `arg` must outlive its use.
  return section == nullptr ? arg : ObjectMember(arg, section);
}

void Add(std::vector<FieldChange>& out, const char* page, std::string field, std::string from,
         std::string to) {
  out.push_back(FieldChange{page, std::move(field), std::move(from), std::move(to)});
}

}  // namespace

const Json* ArgOf(const Json& message) {
  if (!message.is_object()) return nullptr;
  auto it = message.find("arg");
  // The pointer leads into `message` and is valid only as long as that object lives unchanged. An
  // "arg" that is not an object counts as absent.
  return it != message.end() && it->is_object() ? &*it : nullptr;
}

int CommandOf(const Json& message) {
  const auto cmd = IntMember(message, "cmd");
  // The range is tested before the cast, so a number too large for an int becomes -1 instead of
  // being cut down to some other command's number.
  return cmd && *cmd >= 0 && *cmd <= INT32_MAX ? static_cast<int>(*cmd) : -1;
}

std::string PortName(std::int64_t port) {
  if (port == 0) return "Internal port";
  if (port >= 1 && port <= kLastPort) return "Com " + std::to_string(port);
  return "port " + std::to_string(port);
}

std::string Describe(const Assignment& a) {
  const std::string address = ", address " + std::to_string(a.address);
  switch (a.kind) {
    case Assignment::Kind::kNone:
      return kNone;
    case Assignment::Kind::kPort:
      return PortName(a.where) + address;
    case Assignment::Kind::kAddress:
      // The cast loses nothing, because AssignmentOf gives this kind only to codes up to
      // 0xFFFFFFFF.
      return DottedQuad(static_cast<std::uint32_t>(a.where)) + address;
    case Assignment::Kind::kOther:
      break;
  }
  return "port code " + std::to_string(a.where) + address;
}

ControllerView ViewOfRecord(const Json& record) {
  ControllerView v;
  v.name = ShownText(record, "unit_name");
  v.serial = ShownText(record, "serial_number");
  // Both flags are needed: "online" alone would also show a real controller that is connected as a
  // switched-on emulation.
  v.emulation_on = BoolMember(record, "emulated").value_or(false) &&
                   BoolMember(record, "online").value_or(false);
  const std::int64_t address = IntMember(record, "device_addr").value_or(0);
  const auto code = IntMember(record, "com_port");
  if (!code) return v;
  const std::int64_t port = Unsigned32(*code);
  // In a record, 0 to 3 is the controller's own port and not an assignment. This has to be settled
  // before AssignmentOf, which would call these codes kOther.
  if (port >= 0 && port <= kLastPort) {
    v.real_port = port;
    v.real_address = address;
    return v;
  }
  v.custom = AssignmentOf(port, address);
  // A record reports no meaning for 4 to 254 (virtual controllers and the
  // like): no assignment.
  if (v.custom.kind == Assignment::Kind::kOther) v.custom = Assignment{};
  return v;
}

ControllerView ViewOfMessage(const Json& ctl, const ControllerView& record) {
  ControllerView v;
  v.name = ShownText(ctl, "unit_name");
  v.serial = ShownText(ctl, "serial_number");
  // Unlike in a record, "online" alone decides here.
  v.emulation_on = BoolMember(ctl, "online").value_or(false);
  // The own place is copied from the record, since the "com_port" of a message speaks of the
  // assignment.
  v.real_port = record.real_port;
  v.real_address = record.real_address;
  const std::int64_t address = IntMember(ctl, "device_addr").value_or(0);
  const std::int64_t code = Unsigned32(IntMember(ctl, "com_port").value_or(0));
  // A missing "com_port" was read as 0 above, so it also means no assignment.
  if (code == 0) return v;
  // A code such as 2 stays kOther here and is shown as "port code 2", whereas a record with 2
  // names its own port. For a record at port 2, address 9, a message with code 12 and address 9 is
  // reduced to no assignment below. A record without an own port has an empty real_port, which
  // equals no port, so the assignment stays.
  v.custom = AssignmentOf(code, address);
  // The gateway takes a controller sent to its own port and address as
  // having no assignment.
  if (v.custom.kind == Assignment::Kind::kPort && record.real_port == v.custom.where &&
      record.real_address == address)
    v.custom = Assignment{};
  return v;
}

std::optional<ControllerWrite> ControllerOf(const Json& arg12) {
  const auto chunk = IntMember(arg12, "chunk_index");
  // "chunk_index" counts from 1. Refusing anything lower keeps the subtraction below from wrapping
  // round in the unsigned index.
  if (!chunk || *chunk < 1) return std::nullopt;
  auto list = arg12.find("controllers");
  if (list == arg12.end() || !list->is_array() || list->empty() || !(*list)[0].is_object())
    return std::nullopt;
  // `ctl` points into `arg12`, which must outlive the result.
  return ControllerWrite{static_cast<std::size_t>(*chunk - 1), &(*list)[0]};
}

std::string ControllerLabel(std::size_t index, const std::string& name) {
  return name.empty() ? "Controller " + std::to_string(index + 1) : name;
}

void CompareControllers(const std::string& label, const ControllerView& from,
                        const ControllerView& to, std::vector<FieldChange>& out) {
  // One label heads the rows of both views, so a renamed controller keeps the same label
  // throughout. The own port and address are not compared.
  if (from.name != to.name) Add(out, kControllersPage, label + ": name", from.name, to.name);
  if (from.serial != to.serial)
    Add(out, kControllersPage, label + ": serial code", from.serial, to.serial);
  if (from.emulation_on != to.emulation_on) {
    Add(out, kControllersPage, label + ": emulation", from.emulation_on ? kOn : kOff,
        to.emulation_on ? kOn : kOff);
  }
  if (!(from.custom == to.custom)) {
    Add(out, kControllersPage, label + ": custom assignment", Describe(from.custom),
        Describe(to.custom));
  }
}

NetworkView ViewOf21(const Json& arg21) {
  NetworkView v;
  v.dhcp = ReadLooseBool(arg21, "dhcp_enabled").value_or(false);
  v.ip = TextOrEmpty(arg21, "ip_addr");
  v.netmask = TextOrEmpty(arg21, "subnet_mask");
  v.gateway = TextOrEmpty(arg21, "gateway");
  v.dns1 = TextElementOrEmpty(arg21, "dns", 0);
  v.dns2 = TextElementOrEmpty(arg21, "dns", 1);
  return v;
}

NetworkView ViewOf22(const Json& arg22) {
  // The addresses use the same keys in both commands, but the DHCP flag is "dhcp_enable" here and
  // "dhcp_enabled" in command 21. The flag is therefore read again; when absent it counts as
  // static.
  NetworkView v = ViewOf21(arg22);
  v.dhcp = ReadLooseBool(arg22, "dhcp_enable").value_or(false);
  return v;
}

void CompareNetwork(const NetworkView& from, const NetworkView& to, bool static_fields,
                    std::vector<FieldChange>& out) {
  constexpr const char* kStatic = "Static";
  constexpr const char* kDynamic = "Dynamic";
  if (from.dhcp != to.dhcp)
    Add(out, kIpPage, "Mode", from.dhcp ? kDynamic : kStatic, to.dhcp ? kDynamic : kStatic);
  // The mode has been compared by now, so a switch between static and dynamic is listed even when
  // the addresses are left out.
  if (!static_fields) return;
  const std::pair<const char*, std::string NetworkView::*> fields[] = {
      {"IP address", &NetworkView::ip},   {"Netmask", &NetworkView::netmask},
      {"Gateway", &NetworkView::gateway}, {"Dns 1", &NetworkView::dns1},
      {"Dns 2", &NetworkView::dns2},
  };
  for (const auto& [caption, member] : fields)
    if (!SameAddress(from.*member, to.*member))
      Add(out, kIpPage, caption, from.*member, to.*member);
}

const std::vector<ModbusField>& ModbusFields() {
  using modbus_menu::kBaudChoices;
  using modbus_menu::kExceptionChoices;
  using modbus_menu::kParityChoices;
  using modbus_menu::kTcpChoices;
  // The order of the rows is the order in which CompareModbus lists differences. Operation mode
  // and stop bits have no menu pointer because their values are codes, not positions; the RTU port
  // has none because its menu comes from the gateway's reply.
  static const std::vector<ModbusField> kFields = {
      {nullptr, "tcp_enable", "Enable modbus-tcp", "setting \"Enable modbus-tcp\"",
       "Choose Yes or No for \"Enable modbus-tcp\"", ModbusShow::kPosition, &kTcpChoices,
       std::nullopt},
      {nullptr, "operation_mode", "Operation mode", "operation mode", "Choose an operation mode",
       ModbusShow::kOperation, nullptr, std::nullopt},
      {nullptr, "boot_delay", "Delay after boot", "delay after boot", "Enter a delay after boot",
       ModbusShow::kNumber, nullptr, kModbusBootDelay},
      {"modbus_rtu", "port", "RTU port", "RTU port", "Choose an RTU port", ModbusShow::kPort,
       nullptr, std::nullopt},
      {"modbus_rtu", "baud_rate", "RTU baud rate", "baud rate", "Choose a baud rate",
       ModbusShow::kNumber, &kBaudChoices, std::nullopt},
      {"modbus_rtu", "parity", "RTU parity", "parity", "Choose a parity", ModbusShow::kPosition,
       &kParityChoices, std::nullopt},
      {"modbus_rtu", "stop_bits", "RTU stop bits", "stop bits", "Choose the stop bits",
       ModbusShow::kStopBits, nullptr, std::nullopt},
      {"modbus_rtu", "timeout", "RTU timeout", "RTU timeout", "Enter an RTU timeout",
       ModbusShow::kNumber, nullptr, kModbusRtuTimeout},
      {"modbus_rtu", "idle_time", "RTU idle time", "idle time", "Enter an idle time",
       ModbusShow::kNumber, nullptr, kModbusIdleTime},
      {"modbus_tcp", "port", "TCP listening port", "TCP listening port", "Enter a listening port",
       ModbusShow::kNumber, nullptr, kModbusTcpPort},
      {"modbus_tcp", "conn_timeout", "TCP connection timeout", "connection timeout",
       "Enter a connection timeout", ModbusShow::kNumber, nullptr, kModbusConnTimeout},
      {"modbus_tcp", "exception_on_timeout", "Exception on timeout",
       "setting \"Exception on timeout\"", "Choose True or False for \"Exception on timeout\"",
       ModbusShow::kPosition, &kExceptionChoices, std::nullopt},
  };
  return kFields;
}

std::optional<std::int64_t> ModbusValue(const Json& arg, const ModbusField& field) {
  return ReadLooseInt(Section(arg, field.section), field.key);
}

bool ModbusOffered(const ModbusField& field, std::int64_t value, const Json& arg36) {
  const auto in = [value](std::size_t size) {
    return value >= 0 && static_cast<std::uint64_t>(value) < size;
  };
  switch (field.show) {
    case ModbusShow::kNumber:
      // The baud rate menu holds texts, so 38400 is looked up as "38400". Without a menu the range
      // decides, and a row with neither would accept any number.
      if (field.choices) {
        const auto& c = *field.choices;
        return std::find(c.begin(), c.end(), std::to_string(value)) != c.end();
      }
      return !field.range || field.range->Has(value);
    case ModbusShow::kPosition:
      return field.choices && in(field.choices->size());
    case ModbusShow::kOperation:
      return value == modbus_menu::kRawBridgeMode || value == modbus_menu::kCloudMode;
    case ModbusShow::kStopBits:
      return value == modbus_menu::kOneStopBit || value == modbus_menu::kTwoStopBits;
    case ModbusShow::kPort:
      // PortList is empty when "available_ports" is missing or holds a non-integer, and then no
      // position is offered.
      return in(modbus_menu::PortList(Section(arg36, "modbus_rtu")).size());
  }
  return false;
}

std::string ShowModbus(const ModbusField& field, std::optional<std::int64_t> value,
                       const Json& arg36) {
  if (!value) return kNone;
  const std::string number = std::to_string(*value);
  // This check guards the indexing below: a position outside its menu leaves here as a bare
  // number. It also leaves just two possible values for the operation mode and the stop bits, so a
  // single comparison tells them apart.
  if (!ModbusOffered(field, *value, arg36)) return number;
  const auto at = static_cast<std::size_t>(*value);
  switch (field.show) {
    case ModbusShow::kNumber:
      return number;
    case ModbusShow::kPosition:
      return (*field.choices)[at];
    case ModbusShow::kOperation:
      return *value == modbus_menu::kCloudMode ? modbus_menu::kCloud : modbus_menu::kRawBridge;
    case ModbusShow::kStopBits:
      return *value == modbus_menu::kTwoStopBits ? modbus_menu::kTwoStopBitsText
                                                 : modbus_menu::kOneStopBitText;
    case ModbusShow::kPort:
      // The value is a position, not a port number: with ports [2, 5], position 1 shows port 5.
      // The text is copied out before the temporary list goes away.
      return modbus_menu::PortList(Section(arg36, "modbus_rtu"))[at];
  }
  return number;
}

void CompareModbus(const Json& from, const Json& to, const Json& arg36,
                   std::vector<FieldChange>& out) {
  for (const ModbusField& field : ModbusFields()) {
    const auto a = ModbusValue(from, field);
    const auto b = ModbusValue(to, field);
    // The raw values are compared, not their texts. A setting present on one side only is a
    // difference and shows "none" on the other; absent on both sides, it is equal. Both texts use
    // the same `arg36`, so a position names the same port in each.
    if (a != b)
      Add(out, kModbusPage, field.caption, ShowModbus(field, a, arg36),
          ShowModbus(field, b, arg36));
  }
}

}  // namespace nivar
