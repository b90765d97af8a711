#include "sim/state_from_backup.h"

#include <ctime>
#include <system_error>

#include "protocol/codec.h"
#include "protocol/controllers.h"
#include "protocol/gateway_time.h"
#include "protocol/json_members.h"
#include "protocol/json_reader.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "record/mask.h"
#include "sim/gateway_model.h"
#include "sim/plant_file.h"

namespace nivar::sim {

namespace {

constexpr std::int64_t kOtherPort = 4;  // virtual controllers, devices with no port of their own
constexpr std::int64_t kFirstCustomPort = 10;
constexpr std::int64_t kLastCustomPort = 13;
constexpr std::int64_t kLastPlainCode = 255;  // above: a packed IPv4 address
// A controller list announces its length in "chunk_num", and the wizard's
// network link takes no more than this many (WsLimits::max_chunks): a
// gateway with more could not be read back.
constexpr std::size_t kMaxControllers = 4096;
// A backup folder holds a few dozen entries; more is not one.
constexpr std::size_t kMaxFolderEntries = 1000;
// Every message of the controller list ends with it (JsonDecodeChunk's split).
constexpr std::string_view kMessageEnd = "}}";

// Plant members the simulator reads as texts (it reports the others as they
// stand).
constexpr const char* kPlantTexts[] = {"plant_name", "plant_password", "plant_cat",
                                       "unit_name",  "plant_part_num", "plant_id"};
// What the plant file keeps of the plant (the serial code and vendor id are
// the hardware's, the password travels as a digest).
constexpr const char* kPlantFileTexts[] = {"plant_name", "plant_cat", "plant_id", "unit_name"};

std::string FileName(int cmd) { return "startup/" + std::to_string(cmd) + ".json"; }

bool HasTypeOrAbsent(const Json& obj, const char* key, bool (Json::*is)() const noexcept) {
  auto it = obj.find(key);
  return it == obj.end() || ((*it).*is)();
}

// Where `value` holds a whole number beyond 64 bits (the wire reader keeps
// one exact, as a tagged binary): the simulator would report it in another
// form, so the wizard would read another gateway. Empty when it holds none.
std::optional<std::string> BigNumberAt(const Json& value, const std::string& where) {
  if (value.is_binary()) return where;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      if (auto at = BigNumberAt(*it, where + "\"" + it.key() + "\" ")) return at;
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto at = BigNumberAt(value[i], where + "[" + std::to_string(i) + "] ")) return at;
  }
  return std::nullopt;
}

std::string BigNumberWhy(const std::string& where) {
  return "holds a whole number of more than 64 bits (member " + where +
         "), which the simulated gateway cannot report as it stands";
}

// Why the message `msg` is not a reply to `cmd`, or empty when it is.
std::optional<std::string> OtherCommand(int cmd, const Json& msg) {
  auto it = msg.find("cmd");
  if (it == msg.end())
    return "is not a reply to command " + std::to_string(cmd) + ": it has no \"cmd\"";
  if (!it->is_number_integer() || it->get<std::int64_t>() != cmd)
    return "holds a reply to command " + it->dump() + ", not to " + std::to_string(cmd);
  return std::nullopt;
}

// Why the text kept as the reply to `cmd` is the reply to another command,
// or empty. A text that does not parse is left to the reader of that reply,
// which says what is wrong with it.
std::optional<std::string> WrongCommand(int cmd, std::string_view text) {
  if (cmd != 11) {
    const auto reply = ParseReply(text);
    return reply ? OtherCommand(cmd, *reply) : std::nullopt;
  }
  // The list is its messages back to back; each must be command 11's.
  for (std::size_t start = 0, end; (end = text.find(kMessageEnd, start)) != std::string_view::npos;
       start = end + kMessageEnd.size()) {
    Json msg;
    if (!ParseJson(text.substr(start, end + kMessageEnd.size() - start), msg) || !msg.is_object())
      return std::nullopt;
    if (auto why = OtherCommand(cmd, msg)) return why;
  }
  return std::nullopt;
}

/// Reads the backup's replies one by one and says which one it refused.
class Reader {
 public:
  Reader(const BackupContents& backup, std::string* err) : backup_(backup), err_(err) {}

  bool Has(int cmd) const { return backup_.startup.count(cmd) != 0; }

  /// The "arg" of reply `cmd`, which must be there and be an object.
  std::optional<Json> Arg(int cmd) {
    auto it = backup_.startup.find(cmd);
    if (it == backup_.startup.end()) return Fail(cmd, "is missing");
    std::string why;
    auto arg = ReadArg(it->second, &why);
    if (!arg) return Fail(cmd, "is not a settings reply: " + why);
    if (auto at = BigNumberAt(*arg, "")) return Fail(cmd, BigNumberWhy(*at));
    return arg;
  }

  std::nullopt_t Fail(int cmd, const std::string& why) {
    if (err_) *err_ = FileName(cmd) + " " + why;
    return std::nullopt;
  }

 private:
  const BackupContents& backup_;
  std::string* err_;
};

// When the backup was made, as the manifest says ("2026-12-15T19:14:44Z").
std::optional<std::time_t> CreatedAt(const std::string& created) { return ParseUtcStamp(created); }

// The gateway's clock as command 13 reports it, a local time, read as the
// wizard reads it.
std::optional<std::time_t> GatewayTime(const Json& clock) {
  const auto text = TextMember(clock, "rtc_value");
  return text ? ParseGatewayTime(*text) : std::nullopt;
}

// The plant file, when it is one. Its controllers speak for the list's
// only when there are as many (else it is of another moment).
std::optional<Json> PlantFile(const std::string& bytes) {
  Json file;
  if (bytes.empty() || !ParseJson(bytes, file) || !file.is_object()) return std::nullopt;
  return file;
}

bool IsCustomCode(std::int64_t port) {
  return (port >= kFirstCustomPort && port <= kLastCustomPort) || port > kLastPlainCode || port < 0;
}

// An address assignment's code may be reported signed (a packed IPv4
// address above 2^31 read as a 32-bit int) where the plant file has it
// unsigned, or the other way round.
bool SamePortCode(std::int64_t a, std::int64_t b) {
  constexpr std::int64_t k32Bits = std::int64_t{1} << 32;
  const auto unsigned32 = [&](std::int64_t v) { return v < 0 ? v + k32Bits : v; };
  return unsigned32(a) == unsigned32(b);
}

// Command 11 reports a custom assignment in place of the controller's own
// port and address; the simulator keeps the two apart. The plant file knows
// the controller's own place; without it the controller is put where
// devices without a port of their own are, which command 11 never shows.
void SplitCustom(Json& record, const Json* file_entry) {
  const auto port = IntMember(record, "com_port");
  const auto addr = IntMember(record, "device_addr");
  if (!port || !addr) return;  // FromJson says what is wrong
  if (file_entry && file_entry->is_object()) {
    auto custom = file_entry->find("custom");
    const auto home_port = IntMember(*file_entry, "com_port");
    const auto home_addr = IntMember(*file_entry, "device_addr");
    const auto custom_port = custom != file_entry->end() && custom->is_object()
                                 ? IntMember(*custom, "com_port")
                                 : std::nullopt;
    if (custom_port && SamePortCode(*custom_port, *port) &&
        IntMember(*custom, "device_addr") == addr && home_port && home_addr) {
      record["com_port"] = *home_port;
      record["device_addr"] = *home_addr;
      record["custom"] = *custom;
      return;
    }
  }
  if (!IsCustomCode(*port)) return;
  record["com_port"] = kOtherPort;
  record["custom"] = Json{{"com_port", *port}, {"device_addr", *addr}};
}

std::optional<Json> Controllers(Reader& in, const BackupContents& backup,
                                const std::optional<Json>& file) {
  std::string why;
  const auto list = JsonDecodeChunk(backup.startup.at(11), &why, [](const std::string&) {});
  if (!list) return in.Fail(11, "is not a controller list: " + why);
  if (list->records.size() > kMaxControllers)
    return in.Fail(11, "holds " + std::to_string(list->records.size()) +
                           " controllers, more than the " + std::to_string(kMaxControllers) +
                           " a controller list can announce");
  const Json* entries = nullptr;
  if (file) {
    auto it = file->find("controllers");
    if (it != file->end() && it->is_array() && it->size() == list->records.size()) entries = &*it;
  }
  Json out = Json::array();
  for (std::size_t i = 0; i < list->records.size(); ++i) {
    Json record = list->records[i];
    const std::string which = "controller " + std::to_string(i + 1);
    if (!record.is_object()) return in.Fail(11, which + " is not a record");
    if (!HasTypeOrAbsent(record, "status_code", &Json::is_number))
      return in.Fail(11, which + " has a \"status_code\" that is not a number");
    if (auto at = BigNumberAt(record, "")) return in.Fail(11, which + " " + BigNumberWhy(*at));
    // Command 11 never reports "custom"; the simulator would take one for
    // an assignment, which only the plant file can say.
    record.erase("custom");
    SplitCustom(record, entries ? &(*entries)[i] : nullptr);
    out.push_back(std::move(record));
  }
  return out;
}

std::optional<Json> Plant(Reader& in, const BackupContents& backup, const std::optional<Json>& file,
                          std::vector<std::string>& notes) {
  Json plant = Json::object();
  if (in.Has(19)) {
    auto arg = in.Arg(19);
    if (!arg) return std::nullopt;
    plant = std::move(*arg);
    for (const char* key : {"plant_name", "plant_password", "plant_cat", "unit_name",
                            "plant_part_num", "plant_id", "vendor_id"}) {
      if (!HasTypeOrAbsent(plant, key, &Json::is_string))
        return in.Fail(19, std::string("has a \"") + key + "\" that is not a text");
    }
  } else {
    // The plant file and the manifest know the plant's identity too.
    const auto fp = file ? file->find("plant") : Json::const_iterator{};
    if (file && fp != file->end() && fp->is_object()) {
      for (const char* key : kPlantFileTexts) {
        auto it = fp->find(key);
        if (it != fp->end() && it->is_string()) plant[key] = *it;
      }
    }
    if (!plant.contains("plant_name")) plant["plant_name"] = backup.identity.plant_name;
    plant["plant_part_num"] = backup.identity.serial_code;
    notes.push_back(
        "The backup holds no identity reply (" + FileName(19) +
        "); the plant's name and serial code are taken from its plant file and manifest.");
  }
  const bool password = plant.contains("plant_password");
  for (const char* key : kPlantTexts) {
    if (!plant.contains(key)) plant[key] = "";
  }
  if (!password || plant["plant_password"].get<std::string>() == kMasked) {
    plant["plant_password"] = std::string(kStandInPassword);
    notes.push_back(
        "The backup keeps no plant password; the simulated gateway's password "
        "is \"" +
        std::string(kStandInPassword) + "\".");
  }
  return plant;
}

std::optional<Json> Clock(Reader& in, const BackupContents& backup,
                          std::vector<std::string>& notes) {
  auto arg = in.Arg(13);
  if (!arg) return std::nullopt;
  if (!IntMember(*arg, "rtc_dst")) return in.Fail(13, "has no whole number \"rtc_dst\"");
  if (!HasTypeOrAbsent(*arg, "time_zone", &Json::is_number_integer))
    return in.Fail(13, "has a \"time_zone\" that is not a whole number");
  if (!HasTypeOrAbsent(*arg, "sync_clock_with_cloud", &Json::is_boolean))
    return in.Fail(13, "has a \"sync_clock_with_cloud\" that is not true or false");
  Json clock = Json::object();
  clock["rtc_dst"] = (*arg)["rtc_dst"];
  if (arg->contains("time_zone")) {
    clock["time_zone"] = (*arg)["time_zone"];
    clock["sync_clock_with_cloud"] = arg->value("sync_clock_with_cloud", false);
  }
  // The gateway's clock keeps the error it had against the PC's when the
  // backup was made.
  const auto gateway = GatewayTime(*arg);
  const auto created = CreatedAt(backup.created);
  if (gateway && created) {
    clock["offset_seconds"] = static_cast<std::int64_t>(*gateway - *created);
  } else {
    clock["offset_seconds"] = 0;
    notes.push_back(
        "The backup's clock reading cannot be placed in time; the simulated gateway's "
        "clock shows the PC's time.");
  }
  return clock;
}

std::optional<Json> Modbus(Reader& in, const BackupContents& backup,
                           std::vector<std::string>& notes) {
  auto it = backup.startup.find(36);
  if (it == backup.startup.end()) {
    notes.push_back("The backup holds no Modbus settings (" + FileName(36) +
                    "); the simulated gateway has no Modbus.");
    return Json();
  }
  Json reply;
  if (!ParseJson(it->second, reply) || !reply.is_object())
    return in.Fail(36, "is not a reply of the gateway");
  // A gateway without Modbus answers without "arg".
  if (!reply.contains("arg")) return Json();
  auto arg = in.Arg(36);
  if (!arg) return std::nullopt;
  for (const char* key : {"modbus_rtu", "modbus_tcp"}) {
    if (!HasTypeOrAbsent(*arg, key, &Json::is_object))
      return in.Fail(36, std::string("has a \"") + key + "\" that is not a group of settings");
  }
  return arg;
}

}  // namespace

bool CheckBackupFolder(const std::filesystem::path& folder, std::string* err) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto fail = [&](const std::string& why) {
    if (err) *err = why;
    return false;
  };
  const fs::file_status top = fs::symlink_status(folder, ec);
  if (fs::is_symlink(top)) return fail("it is a link; give the folder it points to");
  if (ec || !fs::is_directory(top)) return fail("it is not a folder");
  // The iterator does not follow links to folders; each entry is looked at
  // with lstat.
  std::size_t entries = 0;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (++entries > kMaxFolderEntries)
      return fail("it holds more than " + std::to_string(kMaxFolderEntries) +
                  " files, far more than a backup");
    if (it->is_symlink(ec))
      return fail(TextOf(it->path().lexically_relative(folder)) +
                  " is a link; a backup holds files only");
  }
  if (ec) return fail("it cannot be read: " + ec.message());
  return true;
}

std::optional<DeskGateway> StateFromBackup(const BackupContents& backup, std::string* err) {
  Reader in(backup, err);
  DeskGateway out;
  Json& state = out.state;
  const auto file = PlantFile(backup.plant_file);
  for (const auto& [cmd, text] : backup.startup) {
    if (auto why = WrongCommand(cmd, text)) return in.Fail(cmd, *why);
  }
  if (!backup.plant_file.empty() && !file) {
    out.notes.push_back(
        "plant-file.bin is not a plant file; controllers with a custom assignment "
        "are kept at the place the list reports.");
  }

  if (in.Has(10)) {
    auto system = in.Arg(10);
    if (!system) return std::nullopt;
    state["system"] = std::move(*system);
  } else {
    state["system"] = Json{{"reset_time", ""}, {"build", ""}};
  }

  auto plant = Plant(in, backup, file, out.notes);
  if (!plant) return std::nullopt;
  state["plant"] = std::move(*plant);

  auto network = in.Arg(21);
  if (!network) return std::nullopt;
  state["network"] = std::move(*network);

  if (in.Has(26)) {
    auto cloud = in.Arg(26);
    if (!cloud) return std::nullopt;
    state["cloud"] = std::move(*cloud);
  } else if (file && file->contains("cloud") && (*file)["cloud"].is_object() &&
             !BigNumberAt((*file)["cloud"], "")) {
    state["cloud"] = (*file)["cloud"];
  } else {
    state["cloud"] = Json::object();
  }

  auto clock = Clock(in, backup, out.notes);
  if (!clock) return std::nullopt;
  state["clock"] = std::move(*clock);

  state["internet_status"] = 0;
  if (auto it = backup.startup.find(30); it != backup.startup.end()) {
    std::string why;
    const auto code = ReadResponse(it->second, &why);
    if (!code) return in.Fail(30, "is not a status reply: " + why);
    state["internet_status"] = *code;
  }

  auto modbus = Modbus(in, backup, out.notes);
  if (!modbus) return std::nullopt;
  if (!modbus->is_null()) state["modbus"] = std::move(*modbus);

  auto controllers = Controllers(in, backup, file);
  if (!controllers) return std::nullopt;
  state["controllers"] = std::move(*controllers);
  state["restarts"] = 0;
  // The plant file is the gateway's own: exported again byte for byte.
  if (!backup.plant_file.empty()) {
    state[kKeptPlantFile] = Base64Encode(Bytes(backup.plant_file.begin(), backup.plant_file.end()));
  }
  // Whatever else the replies hold must make a gateway the simulator runs.
  std::string why;
  if (!GatewayModel::FromJson(state, &why)) {
    if (err) *err = "the backup does not describe a gateway the simulator can run: " + why;
    return std::nullopt;
  }
  return out;
}

}  // namespace nivar::sim
