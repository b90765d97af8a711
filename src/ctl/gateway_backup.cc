#include "ctl/gateway_backup.h"

#include <exception>

#include "ctl/gateway.h"
#include "nivar_version.h"
#include "protocol/codec.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"

namespace nivar::ctl {

namespace {

std::string Member(const Json& obj, const char* key) {
  if (!obj.is_object()) return "";
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::optional<std::string> PlantFileOf(const std::string& reply, std::string* err) {
  std::string why;
  const auto arg = ReadArg(reply, &why);
  const auto it = arg ? arg->find("plant_file") : Json::const_iterator{};
  if (!arg || it == arg->end() || !it->is_string()) {
    *err = why.empty() ? "the reply holds none" : why;
    return std::nullopt;
  }
  const auto bytes = Base64Decode(it->get_ref<const std::string&>());
  if (!bytes) {
    *err = "it is not valid Base64";
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

std::optional<Backup> BackupGateway(Gateway& gw, const ReplyTexts& extra,
                                    const std::filesystem::path& root, std::string* err) {
  std::string reply;
  try {
    reply = gw.WriteCmd(kCmd35);
  } catch (const std::exception& e) {
    *err = "its plant file could not be read: " + gw.Reason(e);
    return std::nullopt;
  }
  std::string why;
  const auto plant_file = PlantFileOf(reply, &why);
  if (!plant_file) {
    *err = "its plant file could not be read: " + why;
    return std::nullopt;
  }

  const DeviceSnapshot& snap = gw.snap();
  ReplyTexts startup{{10, snap.Jcmd10Ln}, {19, snap.Jcmd19Ln}, {11, snap.Jcmd11FullLn},
                     {21, snap.Jcmd21Ln}, {13, snap.Jcmd13Ln}, {26, snap.Jcmd26Ln}};
  // Over USB the internet status is no start-up read.
  if (!snap.Jcmd30Ln.empty()) startup[30] = snap.Jcmd30Ln;
  for (const auto& [cmd, text] : extra) startup[cmd] = text;

  BackupIdentity identity;
  identity.plant_name = Member(snap.Jcmd19, "plant_name");
  identity.serial_code = Member(snap.Jcmd19, "plant_part_num");
  identity.mac = Member(snap.Jcmd21, "wlan_bssid");
  identity.link = gw.usb() ? "usb" : "network";
  identity.address = gw.address();
  identity.version = std::string(kVersion);
  return Backup::Create(root, identity, startup, *plant_file, gw.Now(), err);
}

}  // namespace nivar::ctl
