#include "pages/write_backup.h"

#include <exception>

#include "link/snapshot.h"
#include "nivar_version.h"
#include "pages/host.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "protocol/codec.h"
#include "protocol/fatal.h"
#include "protocol/protocol.h"
#include "tk/ui.h"

namespace nivar {

namespace {

std::string Member(const Json& obj, const char* key) {
  if (!obj.is_object()) return "";
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

// The plant file as the plant page's export stores it: the reply's
// "plant_file" decoded from Base64.
std::optional<std::string> ReadPlantFile(PageHost& host, std::string* err) {
  std::string reply;
  try {
    reply = host.WriteCmd(kCmd35);
  } catch (const tk::Closing&) {
    throw;
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception& e) {
    *err =
        std::string("The gateway's plant file could not be read for the backup: ") + e.what() + ".";
    return std::nullopt;
  }
  std::string why;
  const auto arg = ReadArg(reply, &why);
  const auto it = arg ? arg->find("plant_file") : Json::const_iterator{};
  if (!arg || it == arg->end() || !it->is_string()) {
    *err = "The gateway's plant file could not be read for the backup: " +
           (why.empty() ? std::string("the reply holds none") : why) + ".";
    return std::nullopt;
  }
  const auto bytes = Base64Decode(it->get_ref<const std::string&>());
  if (!bytes) {
    *err = "The gateway's plant file could not be read for the backup: it is not valid Base64.";
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::optional<Backup> BackupGateway(PageHost& host, const ReplyTexts& extra, std::string* err) {
  std::string why;
  const auto plant_file = ReadPlantFile(host, &why);
  if (!plant_file) {
    if (err) *err = why;
    return std::nullopt;
  }
  const DeviceSnapshot& snap = host.snap();
  ReplyTexts startup{{10, snap.Jcmd10Ln}, {19, snap.Jcmd19Ln}, {11, snap.Jcmd11FullLn},
                     {21, snap.Jcmd21Ln}, {13, snap.Jcmd13Ln}, {26, snap.Jcmd26Ln}};
  // Over USB the internet status is no start-up read.
  if (!snap.Jcmd30Ln.empty()) startup[30] = snap.Jcmd30Ln;
  for (const auto& [cmd, text] : extra) startup[cmd] = text;

  BackupIdentity identity;
  identity.plant_name = Member(snap.Jcmd19, "plant_name");
  identity.serial_code = Member(snap.Jcmd19, "plant_part_num");
  identity.mac = Member(snap.Jcmd21, "wlan_bssid");
  identity.link = host.usb() ? "usb" : "network";
  identity.address = host.link_address();
  identity.version = std::string(kVersion);
  return Backup::Create(host.session().backups_root(), identity, startup, *plant_file, host.Now(),
                        err);
}

bool TakeBackup(PageHost& host, const std::optional<Backup>& backup, const std::string& err) {
  if (backup) {
    host.session().set_last_backup(backup->folder());
    host.Console("backup: " + backup->folder().string());
    return true;
  }
  host.Console("fail: backup: " + err);
  return AskOkCancel(host.ui(), "Nivar", err + "\n\nWrite to the gateway without a backup?");
}

bool BackupOrAsk(PageHost& host, const ReplyTexts& extra, std::optional<Backup>* backup) {
  std::string err;
  *backup = BackupGateway(host, extra, &err);
  return TakeBackup(host, *backup, err);
}

}  // namespace nivar
