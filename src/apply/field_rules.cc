#include "apply/field_rules.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "apply/clock_settings.h"
#include "apply/controller_fields.h"
#include "apply/field_views.h"
#include "apply/modbus_menus.h"
#include "protocol/ipv4.h"
#include "protocol/protocol.h"
#include "protocol/whole_number.h"

namespace nivar {

namespace {

using modbus_menu::Choices;

// The gateway stores the plant name in a 20-byte field and reserves these
// characters in its plant file.
constexpr std::size_t kMaxPlantNameBytes = 20;
constexpr std::string_view kReservedNameChars = "#/\"'";

// Check boxes keep "1" and "0".
constexpr std::string_view kOn = "1";
constexpr std::string_view kOff = "0";

// The IP address page's menu.
const Choices kAddressingChoices{"Static", "Dynamic"};

using Refusal = std::optional<std::string>;

std::string Join(const Choices& choices) {
  std::string out;
  for (const std::string& c : choices) out += (out.empty() ? "" : ", ") + c;
  return out;
}

Refusal FromMenu(const Choices& menu, std::string_view value) {
  if (std::find(menu.begin(), menu.end(), value) != menu.end()) return std::nullopt;
  return "the menu offers " + Join(menu);
}

Refusal CheckBox(std::string_view value) {
  if (value == kOn || value == kOff) return std::nullopt;
  return std::string("a check box is on or off");
}

Refusal InRange(const IntRange& range, std::string_view value) {
  const auto v = ParseWhole(value);
  if (v && range.Has(*v)) return std::nullopt;
  return "the page takes a whole number from " + std::to_string(range.lo) + " to " +
         std::to_string(range.hi);
}

Refusal Address(std::string_view value) {
  if (validate_ip(value)) return std::nullopt;
  return std::string("the page takes an IPv4 address such as 192.168.1.50");
}

constexpr const char* kNoField = "the page has no such field";

Refusal PlantRule(std::string_view key, std::string_view value) {
  if (key == "name") {
    if (ValidPlantName(value)) return std::nullopt;
    return std::string("a plant name is 1 to 20 bytes long, without # / \" or '");
  }
  if (key == "device") {
    if (!value.empty()) return std::nullopt;
    return std::string("the plant page needs a device name");
  }
  if (key == "category" || key == "serial") return std::nullopt;
  if (key == "sync") return CheckBox(value);
  return kNoField;
}

Refusal ClockRule(std::string_view key, std::string_view value, const Json* clock) {
  // The date page offers a zone and the cloud sync only to a gateway that
  // reports a time zone.
  const bool zones = clock && clock->is_object() && clock->contains("time_zone");
  if (key == "dst") {
    const Choices menu(kDstRuleNames.begin(), kDstRuleNames.end());
    return FromMenu(menu, value);
  }
  if (key == "zone") {
    if (!zones) return std::string("the gateway has no time zone setting");
    for (const TimeZoneRow& row : kTimeZones)
      if (row.label == value) return std::nullopt;
    // The page shows the gateway's own zone even when its menu lacks it.
    if (const auto own = ReadLooseInt(*clock, "time_zone"); own && TimeZoneLabel(*own) == value)
      return std::nullopt;
    return std::string("it is not one of the menu's time zones");
  }
  if (key == "sync") {
    if (!zones) return std::string("the gateway has no cloud sync setting");
    return CheckBox(value);
  }
  return kNoField;
}

Refusal AddressRule(std::string_view key, std::string_view value) {
  if (key == "mode") return FromMenu(kAddressingChoices, value);
  for (const char* entry : {"ip", "netmask", "gateway", "dns1", "dns2"})
    if (key == entry) return Address(value);
  return kNoField;
}

Refusal ModbusRule(std::string_view key, std::string_view value, const Json* modbus) {
  struct Rule {
    const char* key;
    const Choices* menu;
    std::optional<IntRange> range;
  };
  static const Rule kRules[] = {
      {"tcp", &modbus_menu::kTcpChoices, std::nullopt},
      {"operation", &modbus_menu::kOperationChoices, std::nullopt},
      {"boot_delay", nullptr, kModbusBootDelay},
      {"parity", &modbus_menu::kParityChoices, std::nullopt},
      {"stop_bits", &modbus_menu::kStopBitsChoices, std::nullopt},
      {"timeout", nullptr, kModbusRtuTimeout},
      {"idle_time", nullptr, kModbusIdleTime},
      {"listen_port", nullptr, kModbusTcpPort},
      {"conn_timeout", nullptr, kModbusConnTimeout},
      {"exception", &modbus_menu::kExceptionChoices, std::nullopt},
  };
  for (const Rule& rule : kRules) {
    if (key != rule.key) continue;
    if (rule.menu) return FromMenu(*rule.menu, value);
    return InRange(*rule.range, value);
  }
  static const Json kUnread = Json::object();
  const Json& rtu = modbus ? ObjectMember(*modbus, "modbus_rtu") : kUnread;
  if (key == "baud") {
    // The page shows the gateway's own rate even when its menu lacks it.
    const auto own = ReadLooseInt(rtu, "baud_rate");
    if (own && std::to_string(*own) == value) return std::nullopt;
    return FromMenu(modbus_menu::kBaudChoices, value);
  }
  if (key == "port") {
    if (modbus) {
      const Choices ports = modbus_menu::PortList(rtu);
      if (ports.empty()) return std::string("the gateway offers no RTU port");
      return FromMenu(ports, value);
    }
    // The menu comes with the Modbus page's first reading: until then a port
    // must at least be named as the menu names them.
    const std::string_view prefix = modbus_menu::kPortPrefix;
    if (value.substr(0, prefix.size()) == prefix && ParseDigits(value.substr(prefix.size())))
      return std::nullopt;
    return "the menu names ports " + std::string(prefix) + "1, " + std::string(prefix) + "2, ...";
  }
  return kNoField;
}

}  // namespace

bool ValidPlantName(std::string_view name) {
  // The entry's text is UTF-8, so size() counts bytes, not letters.
  return !name.empty() && name.size() <= kMaxPlantNameBytes &&
         name.find_first_of(kReservedNameChars) == std::string_view::npos;
}

std::optional<std::string> FieldRefusal(std::string_view page, std::string_view key,
                                        std::string_view value, const FieldContext& context) {
  if (page == kPlantPage) return PlantRule(key, value);
  if (page == kDatePage) return ClockRule(key, value, context.clock);
  if (page == kIpPage) return AddressRule(key, value);
  if (page == kModbusPage) return ModbusRule(key, value, context.modbus);
  return std::string("the wizard has no such page");
}

std::optional<std::string> ControllerFieldRefusal(std::string_view key, std::string_view value,
                                                  const Json& record) {
  if (key == "emulation") {
    // Only an emulated controller has the box; a real one is always "2".
    if (InitialVirt(record) == kVirtReal) {
      if (value == std::to_string(kVirtReal)) return std::nullopt;
      return std::string("it is a real controller, not an emulated one");
    }
    return CheckBox(value);
  }
  if (key == "custom") return CheckBox(value);
  // Names and codes are text; the custom address and port are checked when
  // the apply page writes them, as typed ones are.
  if (key == "name" || key == "serial" || key == "address" || key == "port") return std::nullopt;
  return kNoField;
}

}  // namespace nivar
