#include "protocol/protocol.h"

#include "protocol/json_reader.h"

namespace nivar {

namespace {

void SetErr(std::string* err, std::string msg) {
  if (err) *err = std::move(msg);
}

}  // namespace

std::optional<Json> ParseReply(std::string_view reply, std::string* err) {
  Json j;
  std::string why;
  if (!ParseJson(reply, j, &why)) {
    SetErr(err, reply.empty() ? "empty reply" : "reply is not JSON: " + why);
    return std::nullopt;
  }
  // Valid JSON such as [] or 5 stops here, so the readers below can look up members without
  // checking again.
  if (!j.is_object()) {
    SetErr(err, "reply is not a JSON object");
    return std::nullopt;
  }
  return j;
}

std::optional<Json> ReadArg(std::string_view reply, std::string* err) {
  auto j = ParseReply(reply, err);
  if (!j) return std::nullopt;
  auto it = j->find("arg");
  if (it == j->end()) {
    SetErr(err, "reply has no \"arg\"");
    return std::nullopt;
  }
  if (!it->is_object()) {
    SetErr(err, "reply \"arg\" is not an object");
    return std::nullopt;
  }
  // j is local to this call, so the subtree can be moved out instead of copied.
  return std::move(*it);
}

std::optional<std::int64_t> ReadResponse(std::string_view reply, std::string* err) {
  auto j = ParseReply(reply, err);
  if (!j) return std::nullopt;
  auto it = j->find("response");
  if (it == j->end()) {
    SetErr(err, "reply has no \"response\"");
    return std::nullopt;
  }
  // The text "1", the float 1.0 and a whole number beyond 64 bits, which is held as binary, all
  // fail this test and yield nullopt.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  SetErr(err, "reply \"response\" is not an integer");
  return std::nullopt;
}

Json Cmd14(const std::string& rtc_value, int rtc_weekday, int rtc_dst, int time_zone,
           bool sync_clock_with_cloud) {
  Json arg;
  arg["rtc_value"] = rtc_value;
  arg["rtc_weekday"] = rtc_weekday;
  arg["rtc_dst"] = rtc_dst;
  arg["time_zone"] = time_zone;
  arg["sync_clock_with_cloud"] = sync_clock_with_cloud;
  // A braced list whose items are all pairs starting with a string becomes an object, so this is
  // written as {"cmd": 14, "arg": {...}}.
  return Json{{"cmd", 14}, {"arg", std::move(arg)}};
}

Json Cmd20(const PlantInfo& info) {
  Json arg;
  arg["plant_name"] = info.plant_name;
  arg["plant_password"] = info.plant_password;
  arg["plant_cat"] = info.plant_cat;
  arg["plant_part_num"] = info.plant_part_num;
  arg["plant_id"] = info.plant_id;
  // The position matters: when present, vendor_id stands between plant_id and unit_name, which is
  // not the order of the struct's fields.
  if (!info.vendor_id.empty()) arg["vendor_id"] = info.vendor_id;
  arg["unit_name"] = info.unit_name;
  return Json{{"cmd", 20}, {"arg", std::move(arg)}};
}

Json Cmd22(const NetworkSettings& net) {
  Json arg;
  arg["wlan_essid"] = "";
  arg["wlan_bssid"] = "";
  arg["wlan_psk"] = "";
  arg["dhcp_enable"] = net.dhcp_enable;
  arg["ip_addr"] = net.ip_addr;
  arg["subnet_mask"] = net.subnet_mask;
  arg["gateway"] = net.gateway;
  // The array has two entries even when an address is empty, so dns2 stays in second place.
  arg["dns"] = Json::array({net.dns1, net.dns2});
  arg["name_server_enable"] = true;
  return Json{{"cmd", 22}, {"arg", std::move(arg)}};
}

Json Cmd27(const Json& jcmd26_arg, bool mqtt_send_all_reg) {
  // Copies a member unchanged, whatever its type. If it is missing, or the argument is not an
  // object, the result is null, so the key is still sent.
  auto passed = [&](const char* key) {
    if (jcmd26_arg.is_object()) {
      auto it = jcmd26_arg.find(key);
      if (it != jcmd26_arg.end()) return *it;
    }
    return Json();
  };
  Json arg;
  arg["cloud_enabled"] = passed("cloud_enabled");
  arg["use_default_broker"] = passed("use_default_broker");
  arg["custom_broker"] = passed("custom_broker");
  arg["mqtt_send_haccp"] = passed("mqtt_send_haccp");
  arg["mqtt_send_all_reg"] = mqtt_send_all_reg;
  arg["mqtt_send_alive"] = passed("mqtt_send_alive");
  arg["mqtt_send_first_connection"] = passed("mqtt_send_first_connection");
  arg["mqtt_send_reconnected"] = true;
  return Json{{"cmd", 27}, {"arg", std::move(arg)}};
}

// The double braces make the single pair an object; Json{"emulate_hard_reset", true} would be a
// two-element array.
Json Cmd31() { return Json{{"cmd", 31}, {"arg", Json{{"emulate_hard_reset", true}}}}; }

Json Cmd33(const std::string& login_name, const std::string& login_password) {
  Json arg;
  arg["login_name"] = login_name;
  arg["login_password"] = login_password;
  return Json{{"cmd", 33}, {"arg", std::move(arg)}};
}

Json Cmd34(const std::string& plant_name, const std::string& plant_password,
           const std::string& plant_file_b64) {
  Json arg;
  arg["plant_name"] = plant_name;
  arg["plant_password"] = plant_password;
  arg["plant_file"] = plant_file_b64;
  return Json{{"cmd", 34}, {"arg", std::move(arg)}};
}

// No range is checked here, so values go out as given. Both sub-objects have a "port" and must not
// be swapped: rtu_port belongs to the first, tcp_port to the second.
Json Cmd37(const ModbusSettings& m) {
  Json rtu;
  rtu["port"] = m.rtu_port;
  rtu["baud_rate"] = m.baud_rate;
  rtu["parity"] = m.parity;
  rtu["stop_bits"] = m.stop_bits;
  rtu["timeout"] = m.timeout;
  rtu["idle_time"] = m.idle_time;
  Json tcp;
  tcp["port"] = m.tcp_port;
  tcp["conn_timeout"] = m.conn_timeout;
  tcp["exception_on_timeout"] = m.exception_on_timeout;
  Json arg;
  arg["tcp_enable"] = m.tcp_enable;
  arg["operation_mode"] = m.operation_mode;
  arg["boot_delay"] = m.boot_delay;
  arg["modbus_rtu"] = std::move(rtu);
  arg["modbus_tcp"] = std::move(tcp);
  return Json{{"cmd", 37}, {"arg", std::move(arg)}};
}

// Data and checksum are written as passed; encoding and chunk numbering are up to the caller.
// "Dest" has a capital, unlike the other keys.
Json Cmd38(int chunk_num, int chunk_index, const std::string& dest, const std::string& name,
           int device_addr, const std::string& data_b64, const std::string& checksum_b64) {
  Json arg;
  arg["chunk_num"] = chunk_num;
  arg["chunk_index"] = chunk_index;
  arg["Dest"] = dest;
  arg["name"] = name;
  arg["device_addr"] = device_addr;
  arg["data"] = data_b64;
  arg["checksum"] = checksum_b64;
  return Json{{"cmd", 38}, {"arg", std::move(arg)}};
}

}  // namespace nivar
