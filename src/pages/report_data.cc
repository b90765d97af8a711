#include "pages/report_data.h"

#include <array>
#include <ctime>

#include "apply/controller_fields.h"
#include "apply/field_views.h"
#include "link/snapshot.h"
#include "nivar_version.h"
#include "pages/host.h"
#include "pages/page2.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "protocol/controllers.h"
#include "protocol/protocol.h"
#include "record/atomic_files.h"
#include "record/utc_time.h"

namespace nivar {

namespace {

constexpr std::array<const char*, kPortGroups> kPortNames = {"Internal", "Com 1", "Com 2", "Com 3",
                                                             "Other"};
// The daylight-saving rules as the date page's menu names them.
constexpr std::array<const char*, 4> kDstRules = {"Off", "Eu", "USA", "Pacific"};

std::string Text(const Json& obj, const char* key) { return MemberText(obj, key); }

const Json& Sub(const Json& obj, const char* key) {
  static const Json kNull;
  if (!obj.is_object()) return kNull;
  const auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// The "arg" of `reply` when it reads, else `fallback`.
Json ArgOr(const std::optional<std::string>& reply, const Json& fallback) {
  if (reply) {
    if (auto arg = ReadArg(*reply)) return *arg;
  }
  return fallback;
}

// The last message of command `cmd` that was sent, as its "arg".
Json SentArg(const WriteSummary* write, int cmd) {
  if (!write) return Json();
  for (auto it = write->sent.rbegin(); it != write->sent.rend(); ++it) {
    if (it->is_object() && Sub(*it, "cmd") == cmd) return Sub(*it, "arg");
  }
  return Json();
}

void Network(ReportData& r, const Json& net) {
  const auto dhcp = ReadLooseBool(net, "dhcp_enabled");
  const auto dhcp_sent = ReadLooseBool(net, "dhcp_enable");
  r.dhcp = dhcp.value_or(dhcp_sent.value_or(false));
  r.ip = Text(net, "ip_addr");
  r.netmask = Text(net, "subnet_mask");
  r.gateway = Text(net, "gateway");
  const Json& dns = Sub(net, "dns");
  if (dns.is_array()) {
    if (dns.size() > 0 && dns[0].is_string()) r.dns1 = dns[0].get<std::string>();
    if (dns.size() > 1 && dns[1].is_string()) r.dns2 = dns[1].get<std::string>();
  }
}

// The Modbus settings as the Modbus page shows them; `arg36` names the RTU
// ports its menu offers.
void Modbus(ReportData& r, const Json& m, const Json& arg36) {
  if (!m.is_object()) return;
  r.modbus_present = true;
  for (const ModbusField& field : ModbusFields())
    r.modbus.emplace_back(field.caption, ShowModbus(field, ModbusValue(m, field), arg36));
}

void Controllers(ReportData& r, const ControllerList& list) {
  for (std::size_t g = 0; g < kPortGroups; ++g) {
    for (std::size_t index : list.groups[g]) {
      const Json& rec = list.records[index];
      ReportController c;
      c.port = kPortNames[g];
      c.address = Text(rec, "device_addr");
      c.name = Text(rec, "unit_name");
      c.serial_code = Text(rec, "serial_number");
      c.status = StatusOf(rec).text;
      c.profile = Text(rec, "Profile");
      r.controllers.push_back(std::move(c));
    }
  }
}

}  // namespace

ReportData CollectReport(PageHost& host, const WriteSummary* write,
                         const std::optional<Json>& modbus) {
  const DeviceSnapshot& snap = host.snap();
  ReportData r;
  r.wizard_version = std::string(kVersion);
  r.created = FormatUtc(host.Now());
  r.link = (host.usb() ? "USB (" : "Network (") + host.link_address() + ")";

  r.plant_name = Text(snap.Jcmd19, "plant_name");
  r.plant_category = Text(snap.Jcmd19, "plant_cat");
  r.device_name = Text(snap.Jcmd19, "unit_name");
  r.serial_code = Text(snap.Jcmd19, "plant_part_num");
  r.plant_id = Text(snap.Jcmd19, "plant_id");
  r.vendor_id = Text(snap.Jcmd19, "vendor_id");
  r.build = Text(snap.Jcmd10, "build");
  r.reset_time = Text(snap.Jcmd10, "reset_time");
  r.mac = Text(snap.Jcmd21, "wlan_bssid");

  // The gateway's clock as the date page shows it: the PC's time and the
  // offset read at connection (0 once the PC's time was written).
  const std::time_t gateway_now = host.Now() + snap.deltatime.value_or(0);
  std::tm tm{};
  localtime_r(&gateway_now, &tm);
  r.clock = FormatDisplayTime(tm);
  const Json sent14 = SentArg(write, 14);
  const Json& clock = sent14.is_object() ? sent14 : snap.Jcmd13;
  if (const auto zone = ReadLooseInt(clock, "time_zone")) r.time_zone = TimeZoneLabel(*zone);
  if (const auto dst = ReadLooseInt(clock, "rtc_dst"); dst && *dst >= 0 && *dst < 4)
    r.dst_rule = kDstRules[static_cast<std::size_t>(*dst)];
  r.clock_synced_with_cloud = ReadLooseBool(clock, "sync_clock_with_cloud").value_or(false);

  // After a write the gateway as it reported itself then; else as read.
  const Json sent22 = SentArg(write, 22);
  Network(r, ArgOr(write ? write->readback21 : std::nullopt,
                   sent22.is_object() ? sent22 : snap.Jcmd21));
  const Json sent37 = SentArg(write, 37);
  const Json arg36 = modbus.value_or(Json());
  Modbus(r, ArgOr(write ? write->readback36 : std::nullopt, sent37.is_object() ? sent37 : arg36),
         arg36);

  std::optional<ControllerList> after;
  if (write && write->readback11) after = JsonDecodeChunk(*write->readback11);
  if (after) {
    Controllers(r, *after);
  } else if (const auto list = snap.Jcmd11Full.get()) {
    Controllers(r, *list);
  }

  if (write) {
    r.write_started = write->started;
    r.write_ended = write->ended;
    r.written = write->written;
    r.write_outcome = write->outcome;
    if (write->readback) {
      r.readback_done = true;
      for (const FieldChange& d : write->readback->differences)
        r.readback_differences.push_back(
            {d.page.empty() ? d.field : d.page + ": " + d.field, d.before, d.after});
      r.readback_notes = write->readback->notes;
    }
  }
  r.uploads = host.session().uploads();
  if (const auto& folder = host.session().last_backup()) r.backup_folder = folder->string();
  return r;
}

bool WriteReport(const std::filesystem::path& folder, const ReportData& data, std::string* err) {
  return WriteFileAtomic(folder / "report.html", ReportHtml(data), err) &&
         WriteFileAtomic(folder / "report.json",
                         ReportJson(data).dump(2, ' ', false, Json::error_handler_t::replace), err);
}

}  // namespace nivar
