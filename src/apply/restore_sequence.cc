#include "apply/restore_sequence.h"

#include <algorithm>
#include <climits>

#include "apply/clock_settings.h"
#include "apply/controller_fields.h"
#include "apply/field_views.h"
#include "apply/modbus_menus.h"
#include "protocol/controllers.h"
#include "protocol/gateway_time.h"
#include "protocol/ipv4.h"
#include "protocol/json_members.h"
#include "protocol/protocol.h"
#include "protocol/startup_reply_check.h"

namespace nivar {

namespace {

constexpr std::int64_t kDstRules = 4;  // the date page's menu: Off, Eu, USA, Pacific
constexpr const char* kDynamicIp = "0.0.0.0";

/// What the controllers page's widgets hold for a record it has shown once,
/// with nothing typed: the name and serial code reported, the emulation
/// switch as reported, and for a record that names a profile its custom
/// assignment.
WidgetValues UntouchedWidgets(const Json& record) {
  WidgetValues v;
  v.name = ShownText(record, "unit_name");
  v.serial_number = ShownText(record, "serial_number");
  v.virt = InitialVirt(record);
  if (record.contains("Profile")) {
    const CustomFields custom = CustomFieldsOf(record);
    v.customenab = custom.enabled ? 1 : 0;
    v.address = custom.address;
    v.port = custom.port;
  }
  return v;
}

/// Command 37 as the Modbus page builds it from a command-36 "arg" when the
/// installer changes nothing.
Json UntouchedModbus(const Json& arg36) {
  namespace menu = modbus_menu;
  const Json& rtu = ObjectMember(arg36, "modbus_rtu");
  const Json& tcp = ObjectMember(arg36, "modbus_tcp");
  ModbusSettings m;
  // The page settles a "tcp_enable" it cannot show as "No".
  const auto tcp_enable = ReadLooseInt(arg36, "tcp_enable");
  m.tcp_enable = tcp_enable == 1 ? 1 : 0;
  // With Modbus TCP on, the mode follows the gateway; without it the
  // gateway only serves the cloud.
  const bool cloud = m.tcp_enable == 0 || ReadLooseInt(arg36, "operation_mode") == menu::kCloudMode;
  m.operation_mode = static_cast<int>(cloud ? menu::kCloudMode : menu::kRawBridgeMode);
  // A reported number that command 37 cannot carry goes as 0: what the
  // Modbus page sends for a field it shows the gateway's value in.
  m.boot_delay = ReadLooseIntAsInt(arg36, "boot_delay").value_or(0);
  // The port menu selects by name, so a name listed twice selects its
  // first place.
  const menu::Choices ports = menu::PortList(rtu);
  const auto port = ReadLooseInt(rtu, "port");
  if (port && *port >= 0 && static_cast<std::uint64_t>(*port) < ports.size()) {
    const auto first =
        std::find(ports.begin(), ports.end(), ports[static_cast<std::size_t>(*port)]);
    m.rtu_port = static_cast<int>(first - ports.begin());
  } else {
    m.rtu_port = ReadLooseIntAsInt(rtu, "port").value_or(0);
  }
  m.baud_rate = ReadLooseIntAsInt(rtu, "baud_rate").value_or(0);
  m.parity = ReadLooseIntAsInt(rtu, "parity").value_or(0);
  m.stop_bits =
      static_cast<int>(ReadLooseInt(rtu, "stop_bits") == menu::kTwoStopBits ? menu::kTwoStopBits
                                                                            : menu::kOneStopBit);
  m.timeout = ReadLooseIntAsInt(rtu, "timeout").value_or(0);
  m.idle_time = ReadLooseIntAsInt(rtu, "idle_time").value_or(0);
  m.tcp_port = ReadLooseIntAsInt(tcp, "port").value_or(0);
  m.conn_timeout = ReadLooseIntAsInt(tcp, "conn_timeout").value_or(0);
  m.exception_on_timeout = ReadLooseIntAsInt(tcp, "exception_on_timeout").value_or(0);
  return Cmd37(m);
}

/// Command 22 as the IP address page builds it from a command-21 "arg" when
/// the installer changes nothing: with DHCP only the address entry is
/// filled, and with "0.0.0.0".
Json UntouchedNetwork(const Json& arg21) {
  NetworkSettings net;
  net.dhcp_enable = ReadLooseBool(arg21, "dhcp_enabled").value_or(false);
  if (net.dhcp_enable) {
    net.ip_addr = kDynamicIp;
  } else {
    net.ip_addr = TextOrEmpty(arg21, "ip_addr");
    net.subnet_mask = TextOrEmpty(arg21, "subnet_mask");
    net.gateway = TextOrEmpty(arg21, "gateway");
    net.dns1 = TextElementOrEmpty(arg21, "dns", 0);
    net.dns2 = TextElementOrEmpty(arg21, "dns", 1);
  }
  return Cmd22(net);
}

/// Of a value the backup holds, what a sentence quotes: enough to know it
/// again, not a page of it.
constexpr std::size_t kMaxQuoted = 40;

std::string Quoted(std::string text) {
  if (text.size() > kMaxQuoted) text = text.substr(0, kMaxQuoted) + "...";
  return text;
}

/// What is wrong with an address member, for a sentence.
std::string Described(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end()) return "is missing";
  if (!it->is_string()) return "is not a text (" + Quoted(it->dump()) + ")";
  return "\"" + Quoted(it->get<std::string>()) + "\" is not an IPv4 address";
}

/// Why the IP address page could not hold a command-21 "arg" as it is,
/// else empty. Read as the page reads it, a value it cannot show goes out
/// as an empty entry: DHCP must say on or off, and static settings need all
/// five addresses in the form the page lets through.
std::string NetworkFormProblem(const Json& arg21) {
  const auto dhcp = ReadLooseBool(arg21, "dhcp_enabled");
  if (!dhcp) {
    const auto it = arg21.find("dhcp_enabled");
    return "the network settings do not say whether DHCP is on (\"dhcp_enabled\" " +
           (it == arg21.end() ? std::string("is missing") : "is " + Quoted(it->dump())) + ")";
  }
  if (*dhcp) return "";
  const auto check = [&](const char* caption, const Json& obj, const char* key) -> std::string {
    const auto it = obj.find(key);
    if (it != obj.end() && it->is_string() && validate_ip(it->get<std::string>())) return "";
    return std::string("the network settings are static and their ") + caption + " " +
           Described(obj, key) + "; the IP address page needs one";
  };
  Json dns = Json::object();
  if (const auto it = arg21.find("dns"); it != arg21.end() && it->is_array()) {
    if (it->size() > 0) dns["Dns 1"] = (*it)[0];
    if (it->size() > 1) dns["Dns 2"] = (*it)[1];
  }
  for (std::string why :
       {check("IP address", arg21, "ip_addr"), check("netmask", arg21, "subnet_mask"),
        check("gateway", arg21, "gateway"), check("Dns 1", dns, "Dns 1"),
        check("Dns 2", dns, "Dns 2")})
    if (!why.empty()) return why;
  return "";
}

/// Why the Modbus page could not hold a command-36 "arg" as it is, else
/// empty. A setting the page finds no whole number for goes out as 0, so
/// each must be one that command 37 can carry, and an entry's within what
/// the page accepts.
std::string ModbusFormProblem(const Json& arg36) {
  for (const ModbusField& field : ModbusFields()) {
    const std::string where = (field.section ? field.section + std::string(".") : "") + field.key;
    const auto value = ModbusValue(arg36, field);
    if (!value)
      return "the Modbus settings have no " + std::string(field.noun) +
             " the Modbus page can show (\"" + where + "\")";
    const std::string said =
        "the Modbus settings' " + std::string(field.noun) + " " + std::to_string(*value);
    if (field.range && !field.choices && !field.range->Has(*value))
      return said + " is outside the " + std::to_string(field.range->lo) + " to " +
             std::to_string(field.range->hi) + " the Modbus page accepts";
    // A menu's position counts from 0, and a line has a rate.
    const std::int64_t least = field.show == ModbusShow::kNumber && field.choices ? 1 : 0;
    if (*value < least || *value > std::numeric_limits<int>::max())
      return said + " is none the Modbus page can show";
  }
  return "";
}

}  // namespace

Json ClockMessageOf(const Json& clock, std::time_t now) {
  const std::string rtc_value = GatewayTimeText(now);
  const int weekday = GatewayWeekday(now);

  const auto dst = ReadLooseInt(clock, "rtc_dst");
  const int rtc_dst = dst && *dst >= 0 && *dst < kDstRules ? static_cast<int>(*dst) : 0;

  // A gateway without time zones has neither a zone nor a cloud sync to
  // set; a zone is read through the page's label, as the page reads it.
  const bool zones = clock.is_object() && clock.contains("time_zone");
  std::optional<long long> zone;
  if (zones) {
    if (const auto minutes = ReadLooseInt(clock, "time_zone"))
      zone = TimeZoneMinutes(TimeZoneLabel(*minutes));
  }
  const bool has_zone = zone && *zone >= INT_MIN && *zone <= INT_MAX;
  const bool sync = zones && ReadLooseBool(clock, "sync_clock_with_cloud").value_or(false);

  Json message = Cmd14(rtc_value, weekday, rtc_dst, has_zone ? static_cast<int>(*zone) : 0, sync);
  if (!has_zone) message["arg"].erase("time_zone");
  return message;
}

std::optional<RestoreSequence> MakeRestoreSequence(const ReplyTexts& startup, std::time_t now,
                                                   std::string* err) {
  const auto fail = [err](std::string why) {
    if (err) *err = std::move(why);
    return std::nullopt;
  };
  // Each reply as the wizard reads the gateway's own on the link, whoever
  // read the folder.
  std::string why;
  for (const auto& [cmd, text] : startup)
    if (!CheckStartupReply(cmd, text, &why)) return fail(why);
  auto state = StateFromReplies(startup, err);
  if (!state) return std::nullopt;
  // What the pages would send for a setting they cannot hold is not the
  // backup's setting.
  why = NetworkFormProblem(state->network);
  if (why.empty() && state->modbus) why = ModbusFormProblem(*state->modbus);
  if (!why.empty()) return fail(why);

  RestoreSequence sequence;
  sequence.modbus = state->modbus.has_value();
  ControllerList merged;
  merged.records = state->controllers;
  for (Json& record : merged.records) {
    // An untouched page never holds a port entry that names no port, so the
    // merge always takes.
    MergeRecord(record, UntouchedWidgets(record));
  }
  for (std::size_t i = 0; i < merged.records.size(); ++i)
    sequence.messages.push_back(UpdateDevice(merged, i, kEraseNone, kKeepAddress));
  if (sequence.modbus) sequence.messages.push_back(UntouchedModbus(*state->modbus));
  sequence.messages.push_back(ClockMessageOf(state->clock, now));
  sequence.messages.push_back(UntouchedNetwork(state->network));
  if (sequence.modbus) sequence.messages.push_back(Cmd31());
  sequence.backup = std::move(*state);
  return sequence;
}

}  // namespace nivar
