#pragma once
/// The gateway's command set: builders for every command with arguments, in
/// the member order the gateway expects, and readers for the two kinds of
/// reply ("arg" object or integer "response").
///
/// Builders return the message as a Json value; WriteWire turns it into the
/// text that goes on the wire. Readers never throw: a reply that is not JSON,
/// lacks the member or has it with the wrong type yields nullopt and, when
/// asked for, a one-line reason.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json_members.h"
#include "protocol/wire.h"

namespace nivar {

/// Parses a whole reply text (trailing line end allowed). Fails on anything
/// that is not one JSON object.
std::optional<Json> ParseReply(std::string_view reply, std::string* err = nullptr);

/// The reply's "arg" member, which must be an object.
std::optional<Json> ReadArg(std::string_view reply, std::string* err = nullptr);

/// The reply's integer "response" member.
std::optional<std::int64_t> ReadResponse(std::string_view reply, std::string* err = nullptr);

// --- The writes of the apply sequence, by number ------------------------------

inline constexpr int kCmdController = 12;  // one controller's record
inline constexpr int kCmdClock = 14;       // the clock settings
inline constexpr int kCmdNetwork = 22;     // the network settings
inline constexpr int kCmdRestart = 31;     // a hard restart
inline constexpr int kCmdModbus = 37;      // the Modbus settings

// --- Requests ---------------------------------------------------------------

/// Command 14: writes the PC's time and the chosen clock settings.
Json Cmd14(const std::string& rtc_value, int rtc_weekday, int rtc_dst, int time_zone,
           bool sync_clock_with_cloud);

/// Plant information as command 19 reports it and command 20 writes it.
struct PlantInfo {
  std::string plant_name;
  std::string plant_password;
  std::string plant_cat;
  std::string unit_name;
  std::string plant_part_num;
  std::string plant_id;
  std::string vendor_id;  // empty: the gateway has none, and none is written
};

/// Command 20. "vendor_id" is present only when non-empty.
Json Cmd20(const PlantInfo& info);

/// Network settings of command 22.
struct NetworkSettings {
  bool dhcp_enable = false;
  std::string ip_addr;
  std::string subnet_mask;
  std::string gateway;
  std::string dns1;
  std::string dns2;
};

/// Command 22, with the three empty WLAN members and "name_server_enable".
Json Cmd22(const NetworkSettings& net);

/// Command 27: the cloud settings read with command 26 passed back as they
/// came, with "mqtt_send_all_reg" replaced and "mqtt_send_reconnected" true.
Json Cmd27(const Json& jcmd26_arg, bool mqtt_send_all_reg);

/// Command 31: hard restart.
Json Cmd31();

/// Command 33: network login.
Json Cmd33(const std::string& login_name, const std::string& login_password);

/// Command 34: plant file upload, `plant_file_b64` already Base64.
Json Cmd34(const std::string& plant_name, const std::string& plant_password,
           const std::string& plant_file_b64);

/// Modbus settings of command 37 (ranges are checked by the Modbus page).
struct ModbusSettings {
  int tcp_enable = 0;
  int operation_mode = 0;
  int boot_delay = 0;
  int rtu_port = 0;
  int baud_rate = 0;
  int parity = 0;
  int stop_bits = 10;
  int timeout = 0;
  int idle_time = 0;
  int tcp_port = 0;
  int conn_timeout = 0;
  int exception_on_timeout = 0;
};

Json Cmd37(const ModbusSettings& m);

/// A whole-number range, both ends included.
struct IntRange {
  std::int64_t lo, hi;
  constexpr bool Has(std::int64_t v) const { return v >= lo && v <= hi; }
};

/// What command 37 may carry: the Modbus page enforces these before it
/// builds the request, and the gateway refuses anything outside them.
inline constexpr IntRange kModbusBootDelay{0, 1700};
inline constexpr IntRange kModbusRtuTimeout{100, 3000};
inline constexpr IntRange kModbusIdleTime{0, 255};
inline constexpr IntRange kModbusTcpPort{2, 65534};  // 1 and 65535 are not usable
inline constexpr IntRange kModbusConnTimeout{0, 600};

/// Command 38: one chunk of a file upload.
Json Cmd38(int chunk_num, int chunk_index, const std::string& dest, const std::string& name,
           int device_addr, const std::string& data_b64, const std::string& checksum_b64);

}  // namespace nivar
