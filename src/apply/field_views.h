#pragma once
/// The settings of a write as the pages show them, taken either from what
/// the gateway reported (commands 11, 13, 21, 36) or from what the wizard
/// sends (12, 14, 22, 37), so that the preview (read against to be sent) and
/// the read-back (sent against read again) compare like with like and name
/// each difference the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apply/gateway_state.h"
#include "apply/modbus_menus.h"
#include "protocol/json_members.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"

namespace nivar {

inline constexpr const char* kControllersPage = "Controllers";
inline constexpr const char* kDatePage = "Date and time";
inline constexpr const char* kIpPage = "IP address";
inline constexpr const char* kModbusPage = "Modbus";

/// The "arg" object of a message, or null when it has none.
const Json* ArgOf(const Json& message);
/// The "cmd" of a message, or -1.
int CommandOf(const Json& message);

/// A controller's custom assignment: where the gateway looks for it instead
/// of its own port and address.
struct Assignment {
  enum class Kind {
    kNone,
    kPort,     // a port 0 to 3 (port codes 10 to 13)
    kAddress,  // a packed IPv4 address (port codes above 255)
    kOther,    // a port code that is neither
  };
  Kind kind = Kind::kNone;
  std::int64_t where = 0;  // the port, the packed address or the code
  std::int64_t address = 0;

  bool operator==(const Assignment& o) const {
    return kind == o.kind && (kind == Kind::kNone || (where == o.where && address == o.address));
  }
};

/// "none", "Com 2, address 9", "192.168.1.100, address 5", "port code 17,
/// address 7".
std::string Describe(const Assignment& a);
/// "Internal port" for port 0, "Com 1" to "Com 3", else "port N".
std::string PortName(std::int64_t port);

/// A controller as the controllers page shows it.
struct ControllerView {
  std::string name;
  std::string serial;
  bool emulation_on = false;  // an emulated controller switched on
  Assignment custom;
  /// The port (0 to 3) and address of a controller reported on its own
  /// place, with no custom assignment.
  std::optional<std::int64_t> real_port;
  std::int64_t real_address = 0;
};

/// A record as command 11 reports it.
ControllerView ViewOfRecord(const Json& record);
/// The "controllers"[0] object of a command 12. `record` is the same
/// controller as the gateway reports it (before the write, or read back
/// after): a message that puts a controller at its own port and address is
/// no assignment, as the gateway takes it.
ControllerView ViewOfMessage(const Json& ctl, const ControllerView& record);

/// The controller a command 12 writes: its index in the list
/// ("chunk_index" - 1) and its "controllers"[0] object.
struct ControllerWrite {
  std::size_t index;
  const Json* ctl;
};
/// nullopt when `arg12` names no controller.
std::optional<ControllerWrite> ControllerOf(const Json& arg12);

/// The controller's name for a sentence or a field: its name, or
/// "Controller 5" (its place in the list) when it has none.
std::string ControllerLabel(std::size_t index, const std::string& name);

/// Appends to `out` each field of the two views that differs, as
/// FieldChange{"Controllers", "<label>: name", from, to}.
void CompareControllers(const std::string& label, const ControllerView& from,
                        const ControllerView& to, std::vector<FieldChange>& out);

/// The IP address page's settings.
struct NetworkView {
  bool dhcp = false;
  std::string ip, netmask, gateway, dns1, dns2;
};
NetworkView ViewOf21(const Json& arg21);
NetworkView ViewOf22(const Json& arg22);

/// Appends the differences of the IP address page: DHCP, and when
/// `static_fields` the five static settings (compared as addresses).
void CompareNetwork(const NetworkView& from, const NetworkView& to, bool static_fields,
                    std::vector<FieldChange>& out);

/// How the Modbus page shows a setting.
enum class ModbusShow {
  kNumber,     // an entry, or the baud rate menu: the number itself
  kPosition,   // a menu whose position is the value
  kOperation,  // 0 "Raw bridge", 2 "Cloud"
  kStopBits,   // 10 "1", 20 "2"
  kPort,       // a position in the RTU port menu
};

/// One setting of commands 36 and 37, with the Modbus page's caption and
/// what the page can hold.
struct ModbusField {
  const char* section;  // nullptr, "modbus_rtu" or "modbus_tcp"
  const char* key;
  const char* caption;  // "RTU parity"
  const char* noun;     // "parity", for a sentence
  const char* fix;      // "Choose a parity", what the installer does about it
  ModbusShow show;
  const modbus_menu::Choices* choices;  // kPosition and the baud rates
  std::optional<IntRange> range;        // an entry's accepted values
};
/// Every setting command 37 carries, in its order.
const std::vector<ModbusField>& ModbusFields();

/// The value of `field` in a command-36 or -37 "arg".
std::optional<std::int64_t> ModbusValue(const Json& arg, const ModbusField& field);
/// The value as the Modbus page shows it ("Odd", "com2", "38400"); a value
/// the page has no entry for as its number; "none" when absent. `arg36` is
/// the command-36 "arg" whose "available_ports" name the RTU ports.
std::string ShowModbus(const ModbusField& field, std::optional<std::int64_t> value,
                       const Json& arg36);

/// Whether the Modbus page can hold `value` for `field`.
bool ModbusOffered(const ModbusField& field, std::int64_t value, const Json& arg36);

/// Appends the Modbus settings that differ between two "arg" objects.
void CompareModbus(const Json& from, const Json& to, const Json& arg36,
                   std::vector<FieldChange>& out);

}  // namespace nivar
