/*
 * Gathers what a backup stores from a snapshot and a command-35 reply. Replies are passed on as
 * raw text keyed by command number, while the identity is read from the parsed objects and so
 * needs a completed ReadDevice.
 */
#include "link/snapshot_backup.h"

#include <utility>

#include "link/snapshot.h"
#include "nivar_version.h"
#include "protocol/codec.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"

namespace nivar {

namespace {

// A null object, a missing key and a value that is not a string all give "", so an identity field
// may be empty.
std::string Member(const Json& obj, const char* key) {
  if (!obj.is_object()) return "";
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

ReplyTexts StartupReplies(const DeviceSnapshot& snap, const ReplyTexts& extra) {
  ReplyTexts startup{{10, snap.Jcmd10Ln}, {19, snap.Jcmd19Ln}, {11, snap.Jcmd11FullLn},
                     {21, snap.Jcmd21Ln}, {13, snap.Jcmd13Ln}, {26, snap.Jcmd26Ln}};
  // Over USB the internet status is no start-up read.
  if (!snap.Jcmd30Ln.empty()) startup[30] = snap.Jcmd30Ln;
  // Assignment by key lets `extra` win: a fresh 13 replaces the start-up one, while 36 is added.
  for (const auto& [cmd, text] : extra) startup[cmd] = text;
  return startup;
}

BackupIdentity IdentityOf(const DeviceSnapshot& snap, std::string link, std::string address) {
  BackupIdentity identity;
  identity.plant_name = Member(snap.Jcmd19, "plant_name");
  identity.serial_code = Member(snap.Jcmd19, "plant_part_num");
  identity.mac = Member(snap.Jcmd21, "wlan_bssid");
  identity.link = std::move(link);
  identity.address = std::move(address);
  identity.version = std::string(kVersion);
  return identity;
}

std::optional<std::string> PlantFileOf(const std::string& reply, std::string* err) {
  std::string why;
  const auto arg = ReadArg(reply, &why);
  const auto it = arg ? arg->find("plant_file") : Json::const_iterator{};
  // `arg` is tested first, so the placeholder iterator is never compared or read.
  if (!arg || it == arg->end() || !it->is_string()) {
    *err = why.empty() ? "the reply holds none" : why;
    return std::nullopt;
  }
  const auto bytes = Base64Decode(it->get_ref<const std::string&>());
  if (!bytes) {
    *err = "it is not valid Base64";
    return std::nullopt;
  }
  // Built from the byte range, so zero bytes in the plant file are kept.
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace nivar
