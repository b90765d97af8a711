/*
 * Saves what the gateway holds and settles whether a write may follow. BackupGateway gathers the
 * plant file, identity and start-up replies and returns a folder or a reason, without recording
 * anything in the session or asking the user. TakeBackup then records the folder or puts the
 * question, and BackupOrAsk runs the two in that order.
 */
#include "pages/write_backup.h"

#include <exception>

#include "link/snapshot_backup.h"
#include "pages/host.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "protocol/fatal.h"
#include "protocol/protocol.h"
#include "tk/ui.h"

namespace nivar {

namespace {

// The plant file as the plant page's export stores it: the reply's
// "plant_file" decoded from Base64.
std::optional<std::string> ReadPlantFile(PageHost& host, std::string* err) {
  std::string reply;
  try {
    reply = host.WriteCmd(kCmd35);
  } catch (const tk::Closing&) {
    // Rethrown ahead of the general handler, so it cannot become an ordinary backup failure that
    // the user may pass over; the same goes for FatalError.
    throw;
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception& e) {
    *err =
        std::string("The gateway's plant file could not be read for the backup: ") + e.what() + ".";
    return std::nullopt;
  }
  std::string why;
  auto plant_file = PlantFileOf(reply, &why);
  if (!plant_file) *err = "The gateway's plant file could not be read for the backup: " + why + ".";
  return plant_file;
}

}  // namespace

std::optional<Backup> BackupGateway(PageHost& host, const ReplyTexts& extra, std::string* err) {
  std::string why;
  // ReadPlantFile writes through its pointer unchecked, hence the local string; `err` may then be
  // null on this path.
  const auto plant_file = ReadPlantFile(host, &why);
  if (!plant_file) {
    if (err) *err = why;
    return std::nullopt;
  }
  const BackupIdentity identity =
      IdentityOf(host.snap(), host.usb() ? "usb" : "network", host.link_address());
  const ReplyTexts startup = StartupReplies(host.snap(), extra);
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
  // True does not prove that a backup exists: after the user's OK `*backup` is still empty.
  std::string err;
  *backup = BackupGateway(host, extra, &err);
  return TakeBackup(host, *backup, err);
}

}  // namespace nivar
