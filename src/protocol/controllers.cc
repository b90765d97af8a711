/*
 * Cuts a reply into messages at each "}}", takes the first controller record out of each, and
 * files its index under a port group. Decoding is all or nothing: the list is built locally and
 * returned once the last message has passed. UpdateDevice goes the other way, turning one stored
 * record into a write message and recoding its port for the gateway. It relies on the decoder
 * having brought ports into the unsigned 32-bit range.
 */
#include "protocol/controllers.h"

#include "protocol/json_members.h"
#include "protocol/json_reader.h"

namespace nivar {

namespace {

constexpr std::int64_t kTwoTo32 = 4294967296LL;
constexpr std::int64_t kMinSigned32 = -2147483648LL;
constexpr std::string_view kMessageEnd = "}}";

}  // namespace

std::optional<ControllerList> JsonDecodeChunk(std::string_view line, std::string* err,
                                              const ConsoleSink& console) {
  ControllerList out;
  std::size_t start = 0;
  // Counts messages and equals out.records.size() at the top of each pass, since a bad message
  // ends the decode; so it can serve as the record's index.
  std::size_t d = 0;
  // The split is textual: every message ends with "}}" and holds it nowhere
  // else. Whatever follows the last "}}" (a line end, or a message cut off by
  // a timeout) is dropped.
  for (std::size_t end; (end = line.find(kMessageEnd, start)) != std::string_view::npos;
       start = end + kMessageEnd.size(), ++d) {
    std::string_view piece = line.substr(start, end + kMessageEnd.size() - start);
    Json msg;
    if (!ParseJson(piece, msg) || !msg.is_object() || !msg.contains("arg")) {
      if (console) console(std::string(piece));
      if (err) *err = "controller message " + std::to_string(d) + " does not parse";
      return std::nullopt;
    }
    Json& arg = msg["arg"];
    if (!arg.is_object() || !arg.contains("controllers") || !arg["controllers"].is_array() ||
        arg["controllers"].empty()) {
      if (err) *err = "controller message " + std::to_string(d) + " has no controller";
      return std::nullopt;
    }
    Json record = std::move(arg["controllers"][0]);
    if (!record.is_object() || !record.contains("com_port") ||
        !record["com_port"].is_number_integer()) {
      if (err) *err = "controller message " + std::to_string(d) + " has no usable \"com_port\"";
      return std::nullopt;
    }
    // A port code is a 32-bit pattern; the gateway may send it signed.
    const Json& code = record["com_port"];
    // Values above the signed 64-bit range would turn negative in the cast: 18446744073709551615
    // would pass as -1. Capping them at 2^32 makes the range check reject them.
    const std::int64_t port = code.is_number_unsigned()
                                  ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                        code.get<std::uint64_t>(), kTwoTo32))
                                  : code.get<std::int64_t>();
    if (port < kMinSigned32 || port >= kTwoTo32) {
      if (err)
        *err = "controller message " + std::to_string(d) + " has a \"com_port\" beyond 32 bits";
      return std::nullopt;
    }
    // `code` refers into `record`, so from here on only `port` still holds the value as received.
    // Example: -1 is stored as 4294967295 and lands in group 4.
    if (port < 0) record["com_port"] = port + kTwoTo32;
    const std::int64_t unsigned_port = port < 0 ? port + kTwoTo32 : port;
    const std::size_t group = unsigned_port <= 3 ? static_cast<std::size_t>(unsigned_port) : 4;
    out.records.push_back(std::move(record));
    out.groups[group].push_back(d);
  }
  // Text without any "}}" gives an empty list, not nullopt.
  return out;
}

Json UpdateDevice(const ControllerList& list, std::size_t chunk_index, int erase, int ble) {
  // Throws std::out_of_range for an index beyond the list.
  const Json& rec = list.records.at(chunk_index);
  auto member = [&](const char* key) -> const Json& { return MemberOrNull(rec, key); };
  const Json port_json = member("com_port");
  const std::int64_t port = port_json.is_number_integer() ? port_json.get<std::int64_t>() : 0;

  Json ctl;
  ctl["unit_name"] = member("unit_name");
  ctl["serial_number"] = TextOrEmpty(rec, "serial_number");
  ctl["online"] = member("emulated").is_boolean() ? member("emulated") : Json(false);
  ctl["zero_packet"] = true;
  ctl["BleAdd"] = ble != kKeepAddress ? Json(ble) : member("device_addr");
  ctl["EraseSection"] = erase;
  ctl["device_addr"] = port == kNoCustomPort ? Json(0) : member("device_addr");
  if (port == kNoCustomPort) {
    ctl["com_port"] = 0;
  } else if (port < kNoCustomPort) {
    // Codes below 255 go out shifted by ten, 0 as 10 and 3 as 13; those above 255 go out as
    // stored.
    ctl["com_port"] = port + 10;
  } else {
    ctl["com_port"] = port_json;
  }

  Json arg;
  arg["chunk_num"] = list.records.size();
  arg["chunk_index"] = chunk_index + 1;
  arg["controllers"] = Json::array({std::move(ctl)});
  return Json{{"cmd", 12}, {"arg", std::move(arg)}};
}

}  // namespace nivar
