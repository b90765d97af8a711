#include "sim/plant_file.h"

#include "protocol/json_members.h"

namespace nivar::sim {

namespace {

constexpr std::string_view kFormat = "nivar-plant";
// Version 2 keeps a digest of the plant password instead of the password, so
// that a plant file on a PC (an export, a backup) holds no secret; version 1
// files, with the password itself, are still imported.
constexpr int kVersion = 2;
constexpr int kClearPasswordVersion = 1;
constexpr const char* kPasswordDigest = "plant_password_sha256";

// Plant members that belong to the plant rather than to this piece of
// hardware ("plant_part_num" and "vendor_id" stay with the gateway). The
// password travels as its digest.
constexpr const char* kPlantMembers[] = {"plant_name", "plant_cat", "plant_id", "unit_name"};

// The digest of a plant's password, bound to the plant's name.
std::string PasswordDigest(const std::string& plant_name, const std::string& plant_password) {
  const std::string text = "nivar-plant\n" + plant_name + "\n" + plant_password;
  const auto digest = Sha256(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return Base64Encode(digest.data(), digest.size());
}

// Controller members that are configuration and so travel in the file.
constexpr const char* kControllerMembers[] = {"unit_name", "serial_number", "emulated"};

Json FileController(const Json& entry) {
  Json out;
  out["com_port"] = entry.at("com_port");
  out["device_addr"] = entry.at("device_addr");
  for (const char* key : kControllerMembers) {
    if (entry.contains(key)) out[key] = entry[key];
  }
  // An emulated controller's "online" is whether its emulation is enabled,
  // which is configuration; a real one's is live status.
  if (entry.value("emulated", false)) out["online"] = entry.value("online", false);
  if (entry.contains("custom")) out["custom"] = entry["custom"];
  return out;
}

bool IsValidFile(const Json& file) {
  if (!file.is_object() || file.value("format", "") != kFormat) return false;
  const int version = file.value("version", 0);
  if (version != kVersion && version != kClearPasswordVersion) return false;
  auto plant = file.find("plant");
  if (plant == file.end() || !plant->is_object() ||
      !MemberOrNull(*plant, "plant_name").is_string() ||
      !MemberOrNull(*plant, version == kVersion ? kPasswordDigest : "plant_password").is_string()) {
    return false;
  }
  for (const char* key : kPlantMembers) {
    if (plant->contains(key) && !MemberOrNull(*plant, key).is_string()) return false;
  }
  auto cloud = file.find("cloud");
  if (cloud != file.end() && !cloud->is_object()) return false;
  auto controllers = file.find("controllers");
  if (controllers == file.end() || !controllers->is_array()) return false;
  for (const Json& c : *controllers) {
    if (!c.is_object() || !c.contains("com_port") || !c["com_port"].is_number_integer() ||
        !c.contains("device_addr") || !c["device_addr"].is_number_integer()) {
      return false;
    }
    if (c.contains("custom")) {
      const Json& custom = c["custom"];
      if (!custom.is_object() || !custom.contains("com_port") ||
          !custom["com_port"].is_number_integer() || !custom.contains("device_addr") ||
          !custom["device_addr"].is_number_integer()) {
        return false;
      }
    }
  }
  return true;
}

void ApplyController(const Json& from, Json& entry) {
  for (const char* key : kControllerMembers) {
    if (from.contains(key)) entry[key] = from[key];
  }
  if (entry.value("emulated", false) && from.contains("online")) entry["online"] = from["online"];
  if (from.contains("custom")) {
    entry["custom"] = from["custom"];
  } else {
    entry.erase("custom");
  }
}

}  // namespace

Bytes MakePlantFile(const Json& state) {
  Json file;
  file["format"] = kFormat;
  file["version"] = kVersion;
  Json plant = Json::object();
  for (const char* key : kPlantMembers) {
    if (state["plant"].contains(key)) plant[key] = state["plant"][key];
  }
  plant[kPasswordDigest] = PasswordDigest(state["plant"].value("plant_name", ""),
                                          state["plant"].value("plant_password", ""));
  file["plant"] = std::move(plant);
  file["cloud"] = state["cloud"];
  Json controllers = Json::array();
  for (const Json& entry : state["controllers"]) controllers.push_back(FileController(entry));
  file["controllers"] = std::move(controllers);
  const std::string text = file.dump(2, ' ', false, Json::error_handler_t::replace);
  return Bytes(text.begin(), text.end());
}

int ApplySequencetFile(const Bytes& bytes, const std::string& plant_name,
                       const std::string& plant_password, Json& state) {
  const Json file = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (file.is_discarded() || !IsValidFile(file)) return kAuthBadFile;
  const Json& plant = file["plant"];
  const bool password_matches =
      file["version"] == kVersion
          ? plant[kPasswordDigest] == PasswordDigest(plant_name, plant_password)
          : plant["plant_password"] == plant_password;
  if (plant["plant_name"] != plant_name || !password_matches) return kAuthWrongCredentials;
  for (const char* key : kPlantMembers) {
    if (plant.contains(key)) state["plant"][key] = plant[key];
  }
  // The password checked is the plant's.
  state["plant"]["plant_password"] = plant_password;
  if (file.contains("cloud")) state["cloud"] = file["cloud"];
  for (const Json& from : file["controllers"]) {
    for (Json& entry : state["controllers"]) {
      if (entry["com_port"] == from["com_port"] && entry["device_addr"] == from["device_addr"]) {
        ApplyController(from, entry);
        break;
      }
    }
  }
  return kAuthAccepted;
}

Bytes ExportPlantFile(const Json& state) {
  auto kept = state.find(kKeptPlantFile);
  if (kept != state.end() && kept->is_string()) {
    // FromJson took only a kept file that decodes.
    if (auto bytes = Base64Decode(kept->get_ref<const std::string&>())) return std::move(*bytes);
  }
  return MakePlantFile(state);
}

}  // namespace nivar::sim
