/*
 * Simulates a gateway that answers numbered JSON commands from one JSON document held in memory. A
 * request enters through Handle or HandleMessages, which take the mutex and pass it to Dispatch;
 * Dispatch picks the handler by "cmd", and the handler reads or changes the shared state and
 * yields a result code or an "arg" object. FromJson checks a state document before a model exists,
 * so handlers read its required members without testing them again. Network settings wait in the
 * state until a restart command, and a file upload builds up over several requests before it is
 * recorded. An observer, if set, hears of each request after the lock is released.
 */
#include "sim/gateway_model.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "protocol/controllers.h"
#include "protocol/gateway_time.h"
#include "protocol/ipv4.h"
#include "protocol/json_members.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "sim/plant_file.h"

namespace nivar::sim {

namespace {

// These go into "response". Command 30 uses the same member for the stored internet status, so
// there the number is not a verdict on the request.
constexpr int kOk = 0;
constexpr int kFailed = -1;

// Counted after Base64 decoding, so the text in the message may be about a third longer.
constexpr std::size_t kMaxChunkBytes = 600;
constexpr std::size_t kSha256Bytes = 32;

// A custom code is the port plus 10: code 12 assigns port 2.
constexpr std::int64_t kFirstCustomPort = 10;  // custom assignment to port 0
constexpr std::int64_t kLastCustomPort = 13;   // ... to port 3
constexpr std::int64_t kLastRealPort = 3;
constexpr std::int64_t kFirstIpPort = 256;  // above 255: a packed IPv4 address
constexpr std::int64_t kLastIpPort = 0xFFFFFFFFLL;
// Gathers whatever is not on ports 0 to 3, and comes last when positions are counted.
constexpr std::int64_t kOtherGroup = 4;
constexpr std::int64_t kMaxModbusAddress = 247;

// Bytes, not characters: a letter that takes two bytes in UTF-8 uses up two of the 20.
constexpr std::size_t kMaxPlantNameBytes = 20;
constexpr std::string_view kPlantNameForbidden = "#/\"'";
constexpr std::size_t kPlantIdBytes = 6;

constexpr std::int64_t kMaxDst = 3;
// Time zones are in minutes from UTC, so the range runs from -720 to 840.
constexpr std::int64_t kMinTimeZone = -12 * 60;
constexpr std::int64_t kMaxTimeZone = 14 * 60;

constexpr std::size_t kDnsServers = 2;

// Command-37 codes the gateway accepts; the numeric ranges are the link's.
using Range = IntRange;
constexpr Range kTcpEnable{0, 1};
constexpr Range kOperationMode{0, 2};
constexpr Range kParity{0, 2};
constexpr Range kException{0, 1};
constexpr std::int64_t kOneStopBit = 10;
constexpr std::int64_t kTwoStopBits = 20;

// Compact output keeps closing braces adjacent, which the "}}" splitting of the controller list
// relies on. Invalid UTF-8 in a stored text is replaced instead of making dump throw in the middle
// of a reply.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json ArgReply(int cmd, Json arg) { return Json{{"cmd", cmd}, {"arg", std::move(arg)}}; }

Json ResponseJson(int cmd, std::int64_t code) { return Json{{"cmd", cmd}, {"response", code}}; }

// --- Clock -------------------------------------------------------------------

// --- Addresses ---------------------------------------------------------------

// Dotted-quad IPv4 (leading zeros allowed, as the wizard sends entries as
// typed, up to three digits a part as the gateway reads them), normalised
// to plain decimal parts.
std::optional<std::string> NormalIpv4(const std::string& s) {
  const auto packed = ReadIPv4(s, OctetDigits::kAtMostThree);
  if (!packed) return std::nullopt;
  return DottedQuad(*packed);
}

// --- Controllers ---------------------------------------------------------------

bool IsCustomPort(std::int64_t port) {
  // Codes 0 to 9 and 14 to 255 belong to neither range and are refused, as are negative numbers.
  return (port >= kFirstCustomPort && port <= kLastCustomPort) ||
         (port >= kFirstIpPort && port <= kLastIpPort);
}

// What command 11 reports for one entry: the entry itself, with a custom
// assignment (kept apart in "custom") in place of the controller's own port
// and address.
Json ReportedRecord(const Json& entry) {
  // Works on a copy, so the stored entry keeps both its own place and its "custom" member. The
  // assignment is copied out before the erase because the erase invalidates the iterator.
  Json rec = entry;
  auto custom = rec.find("custom");
  if (custom != rec.end()) {
    const Json c = *custom;
    rec.erase(custom);
    rec["com_port"] = c["com_port"];
    rec["device_addr"] = c["device_addr"];
  }
  return rec;
}

// Groups by the reported port, so a controller with a custom assignment counts under that code:
// custom code 10 falls in the last group, not in the group of port 0.
std::int64_t PortGroup(const Json& entry) {
  const Json rec = ReportedRecord(entry);
  std::int64_t port = rec["com_port"].get<std::int64_t>();
  // A packed IPv4 address may be held as a negative signed 32-bit number. Adding 2^32 restores it:
  // -1062731519 becomes 3232235777, which is 192.168.1.1. Left negative, it would pass the test
  // below and give a group that ControllerAtPosition does not visit.
  if (port < 0) port += kLastIpPort + 1;
  return port <= kLastRealPort ? port : kOtherGroup;
}

// Returns the end of a sentence that FromJson starts with "controller N", or nullopt when the
// entry is sound. The later code reads "com_port", "device_addr" and "online" with get and no
// test, which depends on these checks.
std::optional<std::string> CheckController(const Json& c) {
  if (!c.is_object()) return "is not an object";
  if (!IntMember(c, "com_port")) return "has no integer \"com_port\"";
  if (!IntMember(c, "device_addr")) return "has no integer \"device_addr\"";
  if (!BoolMember(c, "online")) return "has no boolean \"online\"";
  if (c.contains("emulated") && !BoolMember(c, "emulated")) return "has a non-boolean \"emulated\"";
  for (auto it = c.begin(); it != c.end(); ++it) {
    // "custom" is the one nested member let through, because ReportedRecord takes it out before an
    // entry is put in a message.
    if (it.key() == "custom") {
      if (!it->is_object() || !IntMember(*it, "com_port") || !IntMember(*it, "device_addr")) {
        return "has a \"custom\" without integer \"com_port\" and \"device_addr\"";
      }
    } else if (it->is_structured()) {
      // A nested value would put "}}" inside the list message, which the
      // wizard splits at "}}".
      return "has a nested member \"" + it.key() + "\"";
    }
  }
  return std::nullopt;
}

// A returned text means refusal and nullopt means the name is good, so a caller testing the result
// as a condition is testing for a bad name.
std::optional<std::string> CheckPlantName(const std::string& name) {
  if (name.empty()) return "empty";
  if (name.size() > kMaxPlantNameBytes) return "too long";
  if (name.find_first_of(kPlantNameForbidden) != std::string::npos) return "forbidden character";
  return std::nullopt;
}

// The id is derived, not random: the same name, password and previous id give the same result.
// Cmd20 calls this with the id already empty, so there the name and password alone decide it.
std::string NewPlantId(const Json& plant) {
  const std::string seed = plant.value("plant_name", "") + '\n' +
                           plant.value("plant_password", "") + '\n' + plant.value("plant_id", "");
  const auto digest = Sha256(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
  std::string id;
  // Two digits and the terminating NUL. Each digest byte gives two upper-case digits, so 10
  // becomes "0A" and the whole id has 12 characters.
  char hex[3];
  for (std::size_t i = 0; i < kPlantIdBytes; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", digest[i]);
    id += hex;
  }
  return id;
}

}  // namespace

// -----------------------------------------------------------------------------

std::optional<int> PeekCommand(std::string_view request) {
  // The last argument turns parse exceptions off; malformed text comes back as a discarded value.
  const Json req = Json::parse(request.begin(), request.end(), nullptr, false);
  if (req.is_discarded() || !req.is_object()) return std::nullopt;
  auto cmd = IntMember(req, "cmd");
  // The range is tested before the cast. Otherwise 4294967306, which is 2^32 + 10, could be
  // narrowed to 10 and pass for command 10.
  if (!cmd || *cmd < INT32_MIN || *cmd > INT32_MAX) return std::nullopt;
  return static_cast<int>(*cmd);
}

// Lists the commands whose normal answer is a bare "response" code. Commands 33 and 34 are not
// among them although they report success or failure, because their code travels as "auth_status"
// inside "arg".
bool IsResponseCommand(int cmd) {
  switch (cmd) {
    case 12:
    case 14:
    case 20:
    case 22:
    case 27:
    case 30:
    case 31:
    case 37:
    case 38:
      return true;
    default:
      return false;
  }
}

// Builds the same text Dispatch would send for a code, without needing a model.
std::string ResponseReply(int cmd, int code) { return Dump(ResponseJson(cmd, code)); }

// -----------------------------------------------------------------------------

struct GatewayModel::Impl {
  // A file upload between its first and its last chunk.
  struct PartialUpload {
    // The total announced by the first chunk; each later chunk has to repeat it.
    std::int64_t chunk_num = 0;
    // 1-based index of the one chunk that can come next. A repeated or skipped chunk does not
    // match it and ends the upload.
    std::int64_t next_index = 1;
    std::string dest;
    std::string name;
    std::int64_t device_addr = 0;
    // The Base64 text as sent. It covers the whole file and has to be the same in every chunk.
    std::string checksum;
    Bytes data;
  };

  // Guards every member below. The methods of Impl do not lock; they expect the caller to hold it,
  // and it is not recursive.
  mutable std::mutex mu;
  // The whole gateway as one document, in the form FromJson accepts and state() returns.
  Json state;
  // KeepOnCommand: the command whose write leaves `keep` as it was (0: none).
  int keep_cmd = 0;
  // Has a meaning only while keep_cmd is not 0.
  Json::json_pointer keep;
  // Finished files in the order they were completed; a restart leaves them in place.
  std::vector<Upload> uploads;
  std::optional<PartialUpload> partial;
  // Copied under the lock but called outside it.
  GatewayModel::Observer observer;

  std::vector<std::string> Dispatch(std::string_view request);

  // FromJson has made sure this is an array, so the lookup does not create a member.
  Json& controllers() { return state["controllers"]; }
  std::vector<std::string> ControllerList();
  int Cmd12(const Json* arg);
  int UpdateController(std::size_t index, const Json& ctl);
  int MoveController(std::size_t index, std::int64_t new_addr);
  void EraseSection(std::size_t index, int section);
  Json ClockArg();
  int Cmd14(const Json* arg);
  int Cmd20(const Json* arg);
  int Cmd22(const Json* arg);
  int Cmd27(const Json* arg);
  int Cmd31(const Json* arg);
  int Cmd33(const Json* arg);
  int Cmd34(const Json* arg);
  int Cmd37(const Json* arg);
  int Cmd38(const Json* arg);
  int RefuseChunk();
  std::optional<std::size_t> ControllerAtPosition(std::int64_t position);
  void Restart();
};

// The caller holds the mutex. A refusal is still a reply: each path returns at least one message.
std::vector<std::string> GatewayModel::Impl::Dispatch(std::string_view request) {
  const Json req = Json::parse(request.begin(), request.end(), nullptr, false);
  std::optional<std::int64_t> cmd_value;
  if (!req.is_discarded() && req.is_object()) cmd_value = IntMember(req, "cmd");
  if (!cmd_value || *cmd_value < INT32_MIN || *cmd_value > INT32_MAX) {
    // No usable command number exists to echo, so "cmd" is null.
    return {Dump(Json{{"cmd", nullptr}, {"response", kFailed}})};
  }
  const int cmd = static_cast<int>(*cmd_value);
  const Json* arg = nullptr;
  // Points into the parsed request, which outlives the switch. A missing "arg" and one that is not
  // an object both leave it null, and the handlers turn that into a refusal.
  if (auto it = req.find("arg"); it != req.end() && it->is_object()) arg = &*it;

  auto one = [](const Json& reply) { return std::vector<std::string>{Dump(reply)}; };
  switch (cmd) {
    case 10:
      return one(ArgReply(cmd, state["system"]));
    case 11:
      return ControllerList();
    case 12:
      return one(ResponseJson(cmd, Cmd12(arg)));
    case 13:
      return one(ArgReply(cmd, ClockArg()));
    case 14:
      return one(ResponseJson(cmd, Cmd14(arg)));
    case 19:
      return one(ArgReply(cmd, state["plant"]));
    case 20:
      return one(ResponseJson(cmd, Cmd20(arg)));
    case 21:
      return one(ArgReply(cmd, state["network"]));
    case 22:
      return one(ResponseJson(cmd, Cmd22(arg)));
    case 26:
      return one(ArgReply(cmd, state["cloud"]));
    case 27:
      return one(ResponseJson(cmd, Cmd27(arg)));
    case 30:
      // A read, although it is answered like a write: the stored status is the answer.
      return one(ResponseJson(cmd, state["internet_status"].get<std::int64_t>()));
    case 31:
      return one(ResponseJson(cmd, Cmd31(arg)));
    case 33:
      return one(ArgReply(cmd, Json{{"auth_status", Cmd33(arg)}}));
    case 34:
      return one(ArgReply(cmd, Json{{"auth_status", Cmd34(arg)}}));
    case 35:
      return one(ArgReply(cmd, Json{{"plant_file", Base64Encode(ExportPlantFile(state))}}));
    case 36:
      // Without Modbus support there is nothing to report; the refusal has
      // no "arg", which is how the wizard learns the gateway has no Modbus.
      if (!state.contains("modbus")) return one(ResponseJson(cmd, kFailed));
      return one(ArgReply(cmd, state["modbus"]));
    case 37:
      return one(ResponseJson(cmd, Cmd37(arg)));
    case 38:
      return one(ResponseJson(cmd, Cmd38(arg)));
    default:
      // An unknown command is refused with its own number echoed.
      return one(ResponseJson(cmd, kFailed));
  }
}

// --- Command 11 ------------------------------------------------------------------

std::vector<std::string> GatewayModel::Impl::ControllerList() {
  // Reading the list also changes the state, since the traffic counters below go up on each
  // request.
  Json& list = controllers();
  std::vector<std::string> out;
  if (list.empty()) {
    // "cmd" last: a message without "}}" splits into no controller at all,
    // while the network reader still finds its "chunk_num".
    return {Dump(Json{{"arg", {{"chunk_num", 0}, {"controllers", Json::array()}}}, {"cmd", 11}})};
  }
  out.reserve(list.size());
  std::int64_t index = 0;
  for (Json& entry : list) {
    // Live counters: an online controller keeps talking to the gateway.
    if (entry["online"].get<bool>()) {
      for (const char* key : {"packet_recv", "packet_sent"}) {
        // The new value is stored before the entry is reported, so a counter at 41 is sent as 42.
        // An entry without a counter, or with one that is not an integer, does not gain one.
        if (auto n = IntMember(entry, key)) entry[key] = *n + 1;
      }
    }
    // "controllers" last in "arg" and "arg" last in the message: every
    // message ends with "}}", where the wizard splits the run.
    Json arg;
    // The number of controllers, repeated in each message; Cmd12 later compares the sender's copy
    // of it with the current count.
    arg["chunk_num"] = list.size();
    arg["chunk_index"] = ++index;
    // One controller per message. ReportedRecord flattens a custom assignment, whose nested object
    // could otherwise put a second "}}" inside the message.
    arg["controllers"] = Json::array({ReportedRecord(entry)});
    out.push_back(Dump(Json{{"cmd", 11}, {"arg", std::move(arg)}}));
  }
  return out;
}

// --- Command 12 ------------------------------------------------------------------

int GatewayModel::Impl::Cmd12(const Json* arg) {
  // Checks the form of the whole message before acting on it, for erasures as well as for updates.
  // UpdateController dereferences the members tested here without looking again.
  if (!arg) return kFailed;
  const auto chunk_num = IntMember(*arg, "chunk_num");
  const auto chunk_index = IntMember(*arg, "chunk_index");
  auto ctls = arg->find("controllers");
  // A "chunk_num" that is not our count means the sender's list is stale.
  if (!chunk_num || *chunk_num != static_cast<std::int64_t>(controllers().size()) || !chunk_index ||
      *chunk_index < 1 || *chunk_index > *chunk_num || ctls == arg->end() || !ctls->is_array() ||
      ctls->size() != 1 || !(*ctls)[0].is_object()) {
    return kFailed;
  }
  const Json& ctl = (*ctls)[0];
  if (!TextMember(ctl, "unit_name") || !TextMember(ctl, "serial_number") ||
      !BoolMember(ctl, "online") || !BoolMember(ctl, "zero_packet") || !IntMember(ctl, "BleAdd") ||
      !IntMember(ctl, "device_addr") || !IntMember(ctl, "com_port")) {
    return kFailed;
  }
  // Message indexes start at 1 and the list at 0. The range test above keeps the result inside the
  // list.
  const std::size_t index = static_cast<std::size_t>(*chunk_index - 1);
  // Has to be present even for a plain update, where it holds kEraseNone.
  const auto section = IntMember(ctl, "EraseSection");
  if (!section) return kFailed;
  switch (*section) {
    case kEraseNone:
      return UpdateController(index, ctl);
    case kErasePlantData:
    case kEraseConfiguration:
    case kEraseDataRecording:
      // An erase message carries the controller's current settings only
      // because the message has them; the erase is all it does.
      EraseSection(index, static_cast<int>(*section));
      return kOk;
    default:
      return kFailed;
  }
}

int GatewayModel::Impl::UpdateController(std::size_t index, const Json& ctl) {
  // The refusals all come before the first write to the entry, so a refused message leaves the
  // controller as it was.
  Json& entry = controllers()[index];
  // The controller's own place, which a custom assignment does not overwrite.
  const std::int64_t home_port = entry["com_port"].get<std::int64_t>();
  const std::int64_t home_addr = entry["device_addr"].get<std::int64_t>();
  // With a home port of 1, code 11 and the home address mean no assignment, while code 12 assigns
  // port 2. Code 0 also means no assignment, whatever address comes with it.
  const std::int64_t port = *IntMember(ctl, "com_port");
  const std::int64_t addr = *IntMember(ctl, "device_addr");
  const std::int64_t ble = *IntMember(ctl, "BleAdd");

  // Records read from the gateway carry their real port, and a message
  // built from one sends it as a custom code (port + 10). An assignment to
  // the place the controller already has is no assignment.
  const bool own_place = home_port >= 0 && home_port <= kLastRealPort &&
                         port == kFirstCustomPort + home_port && addr == home_addr;
  // Stays empty when there is no assignment; an earlier one is then removed further down.
  std::optional<Json> custom;
  if (port != 0 && !own_place) {
    if (!IsCustomPort(port) || addr < 1 || addr > kMaxModbusAddress) return kFailed;
    custom = Json{{"com_port", port}, {"device_addr", addr}};
  }
  // "BleAdd" re-states the address unless auto-addressing moves the
  // controller; 0 leaves it alone.
  const bool moves = !custom && ble != 0 && ble != home_addr;
  if (moves && (ble < 1 || ble > kMaxModbusAddress)) return kFailed;
  // Only controllers on the same home port compete for an address. An entry that is online, has
  // status code 1 or is emulated holds its address; any other is a free slot that MoveController
  // may swap with.
  if (moves) {
    // Refuse before anything changes.
    for (std::size_t j = 0; j < controllers().size(); ++j) {
      const Json& other = controllers()[j];
      if (j != index && other["com_port"] == home_port && other["device_addr"] == ble &&
          (other["online"].get<bool>() || other.value("status_code", 0) == 1 ||
           other.value("emulated", false))) {
        return kFailed;
      }
    }
  }

  entry["unit_name"] = *TextMember(ctl, "unit_name");
  entry["serial_number"] = *TextMember(ctl, "serial_number");
  // For a virtual controller "online" is whether it is emulated; a real
  // controller's status is whatever the field bus says.
  if (entry.value("emulated", false)) entry["online"] = *BoolMember(ctl, "online");
  if (custom) {
    entry["custom"] = *custom;
  } else {
    // Puts the controller back at its own place.
    entry.erase("custom");
  }
  // The move has to come last: it may swap list entries, after which the reference "entry" would
  // name the other controller's record.
  return moves ? MoveController(index, ble) : kOk;
}

// Auto-addressing: the controller at `index` takes address `new_addr` on its
// port. When a free slot (an off-line controller) holds that address, the two
// trade places, so the list stays in address order and the old address shows
// as the free slot.
int GatewayModel::Impl::MoveController(std::size_t index, std::int64_t new_addr) {
  Json& list = controllers();
  Json& mover = list[index];
  for (std::size_t j = 0; j < list.size(); ++j) {
    Json& slot = list[j];
    if (j == index || slot["com_port"] != mover["com_port"] || slot["device_addr"] != new_addr) {
      continue;
    }
    // Copied before the swap, after which "mover" refers to the free slot's record. With the
    // controller at address 5 in entry 0 and the free slot at 7 in entry 1, entry 0 ends as the
    // slot at 5 and entry 1 as the controller at 7.
    const Json old_addr = mover["device_addr"];
    std::swap(mover, slot);
    mover["device_addr"] = old_addr;
    slot["device_addr"] = new_addr;
    return kOk;
  }
  // No entry holds the new address, so the controller changes it in place and keeps its position
  // in the list.
  mover["device_addr"] = new_addr;
  return kOk;
}

void GatewayModel::Impl::EraseSection(std::size_t index, int section) {
  // The caller has checked the index. Erasing plant data changes the shared plant record and
  // leaves this entry alone.
  Json& entry = controllers()[index];
  switch (section) {
    case kErasePlantData:
      // The plant's identity goes; what belongs to the hardware (device
      // name, serial code, vendor id) stays.
      for (const char* key : {"plant_name", "plant_password", "plant_cat", "plant_id"}) {
        state["plant"][key] = "";
      }
      break;
    case kEraseConfiguration:
      entry["unit_name"] = "";
      // Blanked only when present, so that the erase does not give the record a member it never
      // had. Erasing an absent key below does nothing.
      if (entry.contains("serial_number")) entry["serial_number"] = "";
      entry.erase("Profile");
      entry.erase("custom");
      break;
    case kEraseDataRecording:
      if (entry.contains("data_records")) entry["data_records"] = 0;
      break;
    default:
      break;
  }
}

// --- Commands 13 and 14 ------------------------------------------------------------

Json GatewayModel::Impl::ClockArg() {
  // The clock is stored as a difference from the host's time, so it keeps running between
  // requests: an offset of 3600 reports a time one hour ahead.
  const Json& clock = state["clock"];
  Json arg;
  arg["rtc_value"] =
      GatewayTimeText(std::time(nullptr) + clock["offset_seconds"].get<std::int64_t>());
  arg["rtc_dst"] = clock["rtc_dst"];
  // The presence of "time_zone" marks a gateway that has time zones; without it neither of the two
  // members is reported.
  if (clock.contains("time_zone")) {
    arg["time_zone"] = clock["time_zone"];
    arg["sync_clock_with_cloud"] = clock.value("sync_clock_with_cloud", false);
  }
  return arg;
}

int GatewayModel::Impl::Cmd14(const Json* arg) {
  if (!arg) return kFailed;
  const auto rtc_value = TextMember(*arg, "rtc_value");
  const auto weekday = IntMember(*arg, "rtc_weekday");
  const auto dst = IntMember(*arg, "rtc_dst");
  // Stays empty both for a missing text and for one that is not a valid time, so a single test
  // below covers both.
  const auto when = rtc_value ? ParseGatewayTime(*rtc_value, TimeFieldWidth::kTwo) : std::nullopt;
  // The gateway's calendar takes the weekday it is given; one that does not
  // match the date would leave it wrong until the next write.
  if (!when || !weekday || *weekday != GatewayWeekday(*when) || !dst || *dst < 0 ||
      *dst > kMaxDst) {
    return kFailed;
  }
  // A gateway without time zones never gets one; the wizard may leave the
  // member out then.
  const auto zone = IntMember(*arg, "time_zone");
  // IntMember gives nothing for an absent zone and for one of the wrong type. Testing contains as
  // well refuses the second and lets the first through.
  if (arg->contains("time_zone") && (!zone || *zone < kMinTimeZone || *zone > kMaxTimeZone)) {
    return kFailed;
  }
  const auto sync = BoolMember(*arg, "sync_clock_with_cloud");
  if (arg->contains("sync_clock_with_cloud") && !sync) return kFailed;

  Json& clock = state["clock"];
  // If the time written is 60 seconds ahead of the host, 60 is stored and the clock runs on from
  // there.
  clock["offset_seconds"] = static_cast<std::int64_t>(*when - std::time(nullptr));
  clock["rtc_dst"] = *dst;
  // For a gateway without time zones, a valid zone and sync flag are accepted but not stored.
  if (clock.contains("time_zone")) {
    if (zone) clock["time_zone"] = *zone;
    if (sync) clock["sync_clock_with_cloud"] = *sync;
  }
  return kOk;
}

// --- Commands 20, 22, 27 -----------------------------------------------------------

int GatewayModel::Impl::Cmd20(const Json* arg) {
  if (!arg) return kFailed;
  constexpr const char* kWritten[] = {"plant_name",     "plant_password", "plant_cat",
                                      "plant_part_num", "plant_id",       "unit_name"};
  // All six have to be texts, but only the plant name, the password and the unit name must also be
  // non-empty.
  for (const char* key : kWritten) {
    if (!TextMember(*arg, key)) return kFailed;
  }
  if (arg->contains("vendor_id") && !TextMember(*arg, "vendor_id")) return kFailed;
  if (CheckPlantName(*TextMember(*arg, "plant_name")) ||
      TextMember(*arg, "plant_password")->empty() || TextMember(*arg, "unit_name")->empty()) {
    return kFailed;
  }
  Json& plant = state["plant"];
  // Other members of the plant record keep their values. The plant id is copied as well, so the
  // test that follows sees the id just sent.
  for (const char* key : kWritten) plant[key] = (*arg)[key];
  // The vendor id is set in the factory; "vendor_id" in the message is not
  // written. An empty plant id asks for a new plant.
  if (plant["plant_id"].get_ref<const std::string&>().empty())
    plant["plant_id"] = NewPlantId(plant);
  return kOk;
}

// The stored result waits under "network_pending"; Restart moves it into use.
int GatewayModel::Impl::Cmd22(const Json* arg) {
  if (!arg) return kFailed;
  const auto dhcp = BoolMember(*arg, "dhcp_enable");
  const auto ip = TextMember(*arg, "ip_addr");
  const auto mask = TextMember(*arg, "subnet_mask");
  const auto gateway = TextMember(*arg, "gateway");
  auto dns = arg->find("dns");
  // The address members have to be texts even with DHCP on, although their contents are then not
  // examined.
  if (!dhcp || !ip || !mask || !gateway || dns == arg->end() || !dns->is_array() ||
      dns->size() != kDnsServers || !(*dns)[0].is_string() || !(*dns)[1].is_string()) {
    return kFailed;
  }
  // Settings take effect at the next restart; until then command 21 keeps
  // reporting the ones in use (the wizard may be talking over them).
  Json pending = state["network"];
  // The request calls the member "dhcp_enable" and the stored record "dhcp_enabled". The copy
  // starts from the settings in use, so a second write before the restart replaces the first
  // entirely.
  pending["dhcp_enabled"] = *dhcp;
  if (!*dhcp) {
    auto ip_n = NormalIpv4(*ip);
    auto mask_n = NormalIpv4(*mask);
    auto gateway_n = NormalIpv4(*gateway);
    auto dns1 = NormalIpv4((*dns)[0].get<std::string>());
    auto dns2 = NormalIpv4((*dns)[1].get<std::string>());
    if (!ip_n || *ip_n == "0.0.0.0" || !mask_n || !gateway_n || !dns1 || !dns2) return kFailed;
    pending["ip_addr"] = *ip_n;
    pending["subnet_mask"] = *mask_n;
    pending["gateway"] = *gateway_n;
    pending["dns"] = Json::array({*dns1, *dns2});
  }
  // With DHCP the server hands out the addresses; the simulated one hands
  // back the ones in use.
  state["network_pending"] = std::move(pending);
  return kOk;
}

int GatewayModel::Impl::Cmd27(const Json* arg) {
  if (!arg) return kFailed;
  // Merges member by member: names missing from the message keep their values, and a null is
  // stored as null instead of removing the member.
  for (auto it = arg->begin(); it != arg->end(); ++it) state["cloud"][it.key()] = it.value();
  return kOk;
}

// --- Commands 31, 33, 34 -------------------------------------------------------------

int GatewayModel::Impl::Cmd31(const Json* arg) {
  // The optional is compared with true, so an absent or non-boolean member is refused just like
  // false.
  if (!arg || BoolMember(*arg, "emulate_hard_reset") != true) return kFailed;
  Restart();
  return kOk;
}

void GatewayModel::Impl::Restart() {
  state["restarts"] = state["restarts"].get<std::int64_t>() + 1;
  // Taken from the simulated clock, not the host's, so it agrees with what command 13 reports.
  state["system"]["reset_time"] =
      GatewayTimeText(std::time(nullptr) + state["clock"]["offset_seconds"].get<std::int64_t>());
  // From here on command 21 reports the settings that Cmd22 stored.
  if (state.contains("network_pending")) {
    state["network"] = state["network_pending"];
    state.erase("network_pending");
  }
  for (Json& entry : controllers()) {
    for (const char* key : {"packet_recv", "packet_sent"}) {
      if (entry.contains(key)) entry[key] = 0;
    }
  }
  // An upload cut off by the restart has to begin again at its first chunk.
  partial.reset();
}

int GatewayModel::Impl::Cmd33(const Json* arg) {
  if (!arg) return kAuthWrongCredentials;
  const Json& plant = state["plant"];
  // Two empty optionals compare equal, so the final has_value test keeps a plant without a name
  // from matching a request without one.
  const bool ok = TextMember(*arg, "login_name") == TextMember(plant, "plant_name") &&
                  TextMember(*arg, "login_password") == TextMember(plant, "plant_password") &&
                  TextMember(plant, "plant_name").has_value();
  return ok ? kAuthAccepted : kAuthWrongCredentials;
}

int GatewayModel::Impl::Cmd34(const Json* arg) {
  if (!arg) return kAuthBadFile;
  const auto name = TextMember(*arg, "plant_name");
  const auto password = TextMember(*arg, "plant_password");
  const auto file_b64 = TextMember(*arg, "plant_file");
  // Missing members, text that is not Base64 and an empty file all count as a bad file, before the
  // credentials are considered.
  if (!name || !password || !file_b64) return kAuthBadFile;
  const auto file = Base64Decode(*file_b64);
  if (!file || file->empty()) return kAuthBadFile;
  // The name and password are passed on with the file and not compared here; the returned code is
  // sent on as "auth_status".
  const int auth = ApplySequencetFile(*file, *name, *password, state);
  // The gateway's file is now the one it makes of what it holds.
  if (auth == kAuthAccepted) state.erase(kKeptPlantFile);
  return auth;
}

// --- Command 37 ------------------------------------------------------------------

int GatewayModel::Impl::Cmd37(const Json* arg) {
  if (!state.contains("modbus") || !arg) return kFailed;
  auto rtu = arg->find("modbus_rtu");
  auto tcp = arg->find("modbus_tcp");
  if (rtu == arg->end() || !rtu->is_object() || tcp == arg->end() || !tcp->is_object()) {
    return kFailed;
  }
  // A member that is missing or not an integer counts as out of range.
  auto in = [](const Json& obj, const char* key, Range r) {
    auto v = IntMember(obj, key);
    return v && r.Has(*v);
  };
  Json& modbus = state["modbus"];
  // Without a list of available ports, every index from 0 up is accepted. A list of two allows 0
  // and 1, and an empty list gives the range 0 to -1, which allows none.
  std::int64_t ports = INT64_MAX;
  if (auto a = modbus.find("modbus_rtu");
      a != modbus.end() && a->contains("available_ports") && (*a)["available_ports"].is_array()) {
    ports = static_cast<std::int64_t>((*a)["available_ports"].size());
  }
  const auto stop_bits = IntMember(*rtu, "stop_bits");
  const auto baud = IntMember(*rtu, "baud_rate");
  if (!in(*arg, "tcp_enable", kTcpEnable) || !in(*arg, "operation_mode", kOperationMode) ||
      !in(*arg, "boot_delay", kModbusBootDelay) || !in(*rtu, "port", Range{0, ports - 1}) ||
      !baud || *baud <= 0 || !in(*rtu, "parity", kParity) || !stop_bits ||
      (*stop_bits != kOneStopBit && *stop_bits != kTwoStopBits) ||
      !in(*rtu, "timeout", kModbusRtuTimeout) || !in(*rtu, "idle_time", kModbusIdleTime) ||
      !in(*tcp, "port", kModbusTcpPort) || !in(*tcp, "conn_timeout", kModbusConnTimeout) ||
      !in(*tcp, "exception_on_timeout", kException)) {
    return kFailed;
  }
  // Reached only when every value has passed, so the settings change together or not at all. Only
  // the named members are copied; the list of available ports stays as it was.
  for (const char* key : {"tcp_enable", "operation_mode", "boot_delay"}) modbus[key] = (*arg)[key];
  for (const char* key : {"port", "baud_rate", "parity", "stop_bits", "timeout", "idle_time"}) {
    modbus["modbus_rtu"][key] = (*rtu)[key];
  }
  for (const char* key : {"port", "conn_timeout", "exception_on_timeout"}) {
    modbus["modbus_tcp"][key] = (*tcp)[key];
  }
  return kOk;
}

// --- Command 38 ------------------------------------------------------------------

// The controller at a position number: the 1-based count over the port
// groups in group order, as the controllers page numbers its Load buttons.
std::optional<std::size_t> GatewayModel::Impl::ControllerAtPosition(std::int64_t position) {
  // With controllers on ports 1, 0 and 1, position 1 is entry 1, position 2 is entry 0 and
  // position 3 is entry 2. The count starts at 1, so zero and negative positions find nothing.
  std::int64_t count = 0;
  for (std::int64_t group = 0; group <= kOtherGroup; ++group) {
    for (std::size_t i = 0; i < controllers().size(); ++i) {
      // The group is tested first, so the count goes up only for members of the current group.
      if (PortGroup(controllers()[i]) == group && ++count == position) return i;
    }
  }
  return std::nullopt;
}

// One refused chunk ends the whole upload, and the sender has to start over from chunk 1.
int GatewayModel::Impl::RefuseChunk() {
  partial.reset();
  return kFailed;
}

int GatewayModel::Impl::Cmd38(const Json* arg) {
  if (!arg) return RefuseChunk();
  const auto chunk_num = IntMember(*arg, "chunk_num");
  const auto chunk_index = IntMember(*arg, "chunk_index");
  const auto dest = TextMember(*arg, "Dest");
  const auto name = TextMember(*arg, "name");
  const auto device_addr = IntMember(*arg, "device_addr");
  const auto data_b64 = TextMember(*arg, "data");
  const auto checksum = TextMember(*arg, "checksum");
  // Here "device_addr" is a position as ControllerAtPosition counts it, not the controller's
  // address on its port.
  if (!chunk_num || !chunk_index || !dest || !name || !device_addr || !data_b64 || !checksum ||
      *chunk_num < 1 || *chunk_index < 1 || *chunk_index > *chunk_num ||
      (*dest != "Profile" && *dest != "Language") || !ControllerAtPosition(*device_addr)) {
    return RefuseChunk();
  }
  const auto data = Base64Decode(*data_b64);
  const auto digest = Base64Decode(*checksum);
  if (!data || data->empty() || data->size() > kMaxChunkBytes || !digest ||
      digest->size() != kSha256Bytes) {
    return RefuseChunk();
  }
  // The first chunk starts a new file and drops whatever an abandoned upload
  // left; every later one must continue the file in progress.
  if (*chunk_index == 1) {
    // Sending chunk 1 again is therefore a valid way to restart an upload. The expected index
    // starts at 1 and goes up once this chunk's data is added.
    partial = PartialUpload{*chunk_num, 1, *dest, *name, *device_addr, *checksum, {}};
  } else if (!partial || partial->next_index != *chunk_index || partial->chunk_num != *chunk_num ||
             partial->dest != *dest || partial->name != *name ||
             partial->device_addr != *device_addr || partial->checksum != *checksum) {
    return RefuseChunk();
  }
  partial->data.insert(partial->data.end(), data->begin(), data->end());
  ++partial->next_index;
  // An accepted chunk before the last is acknowledged without any check of the checksum. A
  // one-chunk file goes straight on to it.
  if (*chunk_index < *chunk_num) return kOk;

  const auto sum = Sha256(partial->data);
  // The digest was checked to be 32 bytes long, so comparing from its start alone stays within
  // bounds.
  if (!std::equal(sum.begin(), sum.end(), digest->begin())) return RefuseChunk();
  // The position was resolved earlier in this call under the same lock, so the lookup cannot come
  // back empty. A language file is recorded as an upload but leaves the controller's entry
  // unchanged.
  if (*dest == "Profile") controllers()[*ControllerAtPosition(*device_addr)]["Profile"] = *name;
  uploads.push_back(Upload{*dest, *name, *device_addr, std::move(partial->data)});
  partial.reset();
  return kOk;
}

// -----------------------------------------------------------------------------

GatewayModel::GatewayModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// These are defined here because Impl is complete only in this file, and unique_ptr needs the full
// type to delete it. A moved-from model has no Impl and can only be destroyed or assigned to.
GatewayModel::GatewayModel(GatewayModel&&) noexcept = default;
GatewayModel& GatewayModel::operator=(GatewayModel&&) noexcept = default;
GatewayModel::~GatewayModel() = default;

// Checks and normalises a copy of the document; the model is built only once everything has
// passed. "err" may be null.
std::optional<GatewayModel> GatewayModel::FromJson(const Json& in, std::string* err) {
  auto fail = [&](const std::string& why) -> std::optional<GatewayModel> {
    if (err) *err = why;
    return std::nullopt;
  };
  if (!in.is_object()) return fail("state is not a JSON object");
  Json state = in;
  for (const char* key : {"system", "plant", "network", "cloud", "clock"}) {
    if (!state.contains(key) || !state[key].is_object()) {
      return fail(std::string("state has no object \"") + key + "\"");
    }
  }
  if (!state.contains("controllers") || !state["controllers"].is_array()) {
    return fail("state has no list \"controllers\"");
  }
  for (std::size_t i = 0; i < state["controllers"].size(); ++i) {
    if (auto why = CheckController(state["controllers"][i])) {
      return fail("controller " + std::to_string(i) + " " + *why);
    }
  }
  // A null is treated as absent, so the command handlers need only ask whether the member exists.
  if (state.contains("modbus") && state["modbus"].is_null()) state.erase("modbus");
  if (state.contains("modbus") && !state["modbus"].is_object()) {
    return fail("\"modbus\" is neither an object nor null");
  }
  if (auto kept = state.find(kKeptPlantFile);
      kept != state.end() && (!kept->is_string() || !Base64Decode(kept->get<std::string>()))) {
    return fail(std::string("\"") + kKeptPlantFile + "\" is not a Base64 text");
  }
  if (state.contains("network_pending") && !state["network_pending"].is_object()) {
    return fail("\"network_pending\" is not an object");
  }
  for (const char* key : {"internet_status", "restarts"}) {
    // Both are optional in the input and start at 0.
    if (!state.contains(key)) state[key] = 0;
    if (!IntMember(state, key)) return fail(std::string("\"") + key + "\" is not an integer");
  }

  Json& clock = state["clock"];
  if (!clock.contains("rtc_dst")) return fail("clock has no \"rtc_dst\"");
  if (auto rtc = clock.find("rtc_value"); rtc != clock.end()) {
    // A fixed time in a state file is where the clock starts running.
    const auto when = rtc->is_string()
                          ? ParseGatewayTime(rtc->get<std::string>(), TimeFieldWidth::kTwo)
                          : std::nullopt;
    if (!when) return fail("clock \"rtc_value\" is not a time of the form 2024-01-31T08:05:00");
    // The fixed time gives way to an offset, which also replaces any "offset_seconds" given beside
    // it. If the text says 08:05 and the host reads 08:00, the offset is 300.
    clock.erase(rtc);
    clock["offset_seconds"] = static_cast<std::int64_t>(*when - std::time(nullptr));
  }
  if (!clock.contains("offset_seconds")) clock["offset_seconds"] = 0;
  if (!IntMember(clock, "offset_seconds"))
    return fail("clock \"offset_seconds\" is not an integer");

  auto impl = std::make_unique<Impl>();
  impl->state = std::move(state);
  return GatewayModel(std::move(impl));
}

std::optional<GatewayModel> GatewayModel::FromFile(const std::string& path, std::string* err) {
  std::ifstream file(PathOf(path), std::ios::binary);
  if (!file) {
    if (err) *err = "cannot open " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  // Exceptions are off, so bad JSON is reported through "err" like the other failures.
  const Json state = Json::parse(text.str(), nullptr, false);
  if (state.is_discarded()) {
    if (err) *err = path + " is not JSON";
    return std::nullopt;
  }
  auto model = FromJson(state, err);
  // FromJson knows nothing of the file, so the path is put in front of its reason.
  if (!model && err) *err = path + ": " + *err;
  return model;
}

std::string GatewayModel::Handle(std::string_view request) {
  std::string out;
  // Messages are joined with no separator. For a non-empty controller list the reader finds the
  // boundaries at "}}".
  for (const std::string& message : HandleMessages(request)) out += message;
  return out;
}

std::vector<std::string> GatewayModel::HandleMessages(std::string_view request) {
  Observer observer;
  std::vector<std::string> replies;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Impl& m = *impl_;
    // Copied so that it can be called after the lock is gone. An observer may call state(), as
    // PlanKeeper does when it writes a plan, and that would deadlock if the mutex were still held.
    observer = m.observer;
    if (m.keep_cmd == 0 || PeekCommand(request) != m.keep_cmd) {
      replies = m.Dispatch(request);
    } else {
      std::optional<Json> kept;
      // A copy taken before the command runs. An absent member is remembered as absent.
      if (m.state.contains(m.keep)) kept = m.state[m.keep];
      replies = m.Dispatch(request);
      if (kept) {
        // The old value goes back after the command has run, so the reply still reports success
        // although the value did not change.
        m.state[m.keep] = std::move(*kept);
      } else if (m.state.contains(m.keep) && m.state[m.keep.parent_pointer()].is_object()) {
        // The member did not exist before and the command created it, so it is removed again.
        // Erasing by name works only on an object, hence the test of the parent.
        m.state[m.keep.parent_pointer()].erase(m.keep.back());
      }
    }
  }
  // A request without a readable command number is reported as command 0.
  if (observer) observer(PeekCommand(request).value_or(0), replies);
  return replies;
}

void GatewayModel::SetObserver(Observer observer) {
  // A new observer replaces the old one, and an empty function turns observation off.
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->observer = std::move(observer);
}

std::vector<Upload> GatewayModel::uploads() const {
  // The caller gets a copy, which later uploads do not change.
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->uploads;
}

Json GatewayModel::state() const {
  // A snapshot that also includes pending network settings and custom assignments, and that
  // FromJson can take back.
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->state;
}

void GatewayModel::set_internet_status(int code) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->state["internet_status"] = code;
}

bool GatewayModel::SetControllerStatus(std::size_t index, bool online, int status_code) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Json& list = impl_->controllers();
  // The index counts from 0 in stored order, unlike the 1-based positions used for uploads.
  if (index >= list.size()) return false;
  list[index]["online"] = online;
  list[index]["status_code"] = status_code;
  return true;
}

bool GatewayModel::KeepOnCommand(int cmd, const std::string& pointer) {
  Json::json_pointer parsed;
  try {
    // A malformed pointer text makes the constructor throw, which is turned into false here with
    // the earlier setting left in place.
    parsed = Json::json_pointer(pointer);
  } catch (const Json::exception&) {
    return false;
  }
  // The root cannot be kept member by member.
  if (cmd != 0 && parsed.empty()) return false;
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Only one command and one member can be kept at a time; a new call replaces the last, and
  // command 0 turns keeping off.
  impl_->keep_cmd = cmd;
  impl_->keep = std::move(parsed);
  return true;
}

int GatewayModel::restarts() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // FromJson guarantees an integer here, and Restart adds one for each restart carried out.
  return static_cast<int>(impl_->state["restarts"].get<std::int64_t>());
}

}  // namespace nivar::sim
