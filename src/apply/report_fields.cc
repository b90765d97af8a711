/*
 * Copies values out of the gateway's messages into the sections of a report. The functions do not
 * depend on each other and can be called in any order, each filling its own members of the shared
 * ReportData from JSON that may lack members. Modbus, controller and cloud rows are appended, so a
 * second call on the same report would repeat them. LastSentArg picks from a list of sent messages
 * the argument that such a function can then read.
 */
#include "apply/report_fields.h"

#include <array>
#include <cstddef>

#include "apply/clock_settings.h"
#include "apply/controller_fields.h"
#include "apply/field_views.h"
#include "protocol/json_members.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

// Indexed by port group, in the order of ControllerList's groups. Fewer names than kPortGroups
// would still compile and leave null pointers at the end.
constexpr std::array<const char*, kPortGroups> kPortNames = {"Internal", "Com 1", "Com 2", "Com 3",
                                                             "Other"};

}  // namespace

// The gateway's own name and serial code come from the plant reply, not the device reply, which
// gives only the build and reset time.
void ReportIdentity(ReportData& r, const Json& plant, const Json& device, const Json& network) {
  r.plant_name = ShownText(plant, "plant_name");
  r.plant_category = ShownText(plant, "plant_cat");
  r.device_name = ShownText(plant, "unit_name");
  r.serial_code = ShownText(plant, "plant_part_num");
  r.plant_id = ShownText(plant, "plant_id");
  r.vendor_id = ShownText(plant, "vendor_id");
  r.build = ShownText(device, "build");
  r.reset_time = ShownText(device, "reset_time");
  r.mac = ShownText(network, "wlan_bssid");
}

// A zone that cannot be read, or a rule outside the known names, leaves its report member as it
// was; the cloud sync is set in every case, to false when absent.
void ReportClockSettings(ReportData& r, const Json& clock) {
  if (const auto zone = ReadLooseInt(clock, "time_zone")) r.time_zone = TimeZoneLabel(*zone);
  const auto dst = ReadLooseInt(clock, "rtc_dst");
  if (dst && *dst >= 0 && *dst < static_cast<std::int64_t>(kDstRuleNames.size()))
    r.dst_rule = kDstRuleNames[static_cast<std::size_t>(*dst)];
  r.clock_synced_with_cloud = ReadLooseBool(clock, "sync_clock_with_cloud").value_or(false);
}

void ReportNetwork(ReportData& r, const Json& net) {
  // A reply says "dhcp_enabled", the message that sets it "dhcp_enable".
  const auto dhcp = ReadLooseBool(net, "dhcp_enabled");
  const auto dhcp_sent = ReadLooseBool(net, "dhcp_enable");
  // The reply's key wins if both are present, and DHCP counts as off when neither can be read.
  r.dhcp = dhcp.value_or(dhcp_sent.value_or(false));
  r.ip = ShownText(net, "ip_addr");
  r.netmask = ShownText(net, "subnet_mask");
  r.gateway = ShownText(net, "gateway");
  const Json& dns = MemberOrNull(net, "dns");
  // Each entry is tested for existence and type, since get would throw on a number or null. One
  // unusable server does not keep the other from being shown.
  if (dns.is_array()) {
    if (dns.size() > 0 && dns[0].is_string()) r.dns1 = dns[0].get<std::string>();
    if (dns.size() > 1 && dns[1].is_string()) r.dns2 = dns[1].get<std::string>();
  }
}

void ReportModbus(ReportData& r, const Json& modbus, const Json& arg36) {
  if (!modbus.is_object()) return;
  r.modbus_present = true;
  for (const ModbusField& field : ModbusFields())
    r.modbus.emplace_back(field.caption, ShowModbus(field, ModbusValue(modbus, field), arg36));
}

void ReportControllers(ReportData& r, const ControllerList& list,
                       const std::vector<std::string>* marks) {
  // Rows come out by port group, not by list index: record 0 in the third group follows record 5
  // in the first.
  for (std::size_t g = 0; g < kPortGroups; ++g) {
    for (std::size_t index : list.groups[g]) {
      const Json& rec = list.records[index];
      ReportController c;
      c.port = kPortNames[g];
      c.address = ShownText(rec, "device_addr");
      c.name = ShownText(rec, "unit_name");
      c.serial_code = ShownText(rec, "serial_number");
      c.status = StatusOf(rec).text;
      c.profile = ShownText(rec, "Profile");
      c.device_id = ShownText(rec, "device_id");
      c.build = ShownText(rec, "build");
      // The marks go by list index, not by row, and may be fewer than the records; a controller
      // without one keeps the default mark.
      if (marks && index < marks->size()) c.write_mark = (*marks)[index];
      r.controllers.push_back(std::move(c));
    }
  }
}

void ReportCloud(ReportData& r, const Json& cloud) {
  if (!cloud.is_object()) return;
  // Three outcomes: a switch that cannot be read gives an empty text, so the report does not claim
  // "No" for something the gateway did not say.
  const auto yes_no = [&cloud](const char* key) -> std::string {
    const auto v = ReadLooseBool(cloud, key);
    return v ? (*v ? "Yes" : "No") : "";
  };
  r.cloud.emplace_back("Cloud connection", yes_no("cloud_enabled"));
  // The custom broker is shown only when the switch is readable and false; a missing switch counts
  // as the default broker.
  const auto default_broker = ReadLooseBool(cloud, "use_default_broker");
  r.cloud.emplace_back("Broker", default_broker.value_or(true) ? std::string("Default")
                                                               : ShownText(cloud, "custom_broker"));
  r.cloud.emplace_back("Send HACCP data", yes_no("mqtt_send_haccp"));
  r.cloud.emplace_back("Send all registers", yes_no("mqtt_send_all_reg"));
  r.cloud.emplace_back("Send alive messages", yes_no("mqtt_send_alive"));
  r.cloud.emplace_back("Send at first connection", yes_no("mqtt_send_first_connection"));
}

Json LastSentArg(const std::vector<Json>& sent, int cmd) {
  // Searches from the end, so of two messages of one command the later counts. The search stops at
  // that match, so one without an "arg" does not fall back to an earlier message.
  for (auto it = sent.rbegin(); it != sent.rend(); ++it)
    if (it->is_object() && MemberOrNull(*it, "cmd") == cmd) return MemberOrNull(*it, "arg");
  return Json();
}

}  // namespace nivar
