/*
 * Connects the write job's backup step to the wizard's host. The link and the snapshot are wrapped
 * as the exchange and source that BackupGateway takes, and the outcome becomes one answer: may the
 * write go on. BackupOrAsk runs that path on the spot, while TakeBackup is its last step alone,
 * for a backup already made or failed.
 */
#include "pages/write_backup.h"

#include "link/snapshot.h"
#include "link/snapshot_backup.h"
#include "pages/host.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "protocol/path_text.h"
#include "tk/ui.h"

namespace nivar {

JobExchange JobExchangeOf(PageHost& host) {
  // The callbacks hold the host by reference, so the exchange must not be used after the host is
  // gone.
  JobExchange x;
  x.send = [&host](std::string_view message) { return host.WriteCmd(message); };
  x.read_controller_list = [&host] { return host.ReadControllerList(); };
  x.now = [&host] { return host.Now(); };
  x.closing = [&host] { return host.closing(); };
  x.stale = [&host](const std::vector<int>& reads) { return host.snap().freshness.Stale(reads); };
  x.keep = [&host](int cmd, const std::string& reply) { host.snap().freshness.Keep(cmd, reply); };
  return x;
}

BackupSource BackupSourceOf(PageHost& host, const ReplyTexts& extra) {
  BackupSource source;
  source.root = host.session().backups_root();
  source.identity = IdentityOf(host.snap().Jcmd19, host.snap().Jcmd21,
                               host.usb() ? "usb" : "network", host.link_address());
  source.startup = StartupReplies(host.snap(), extra);
  return source;
}

std::string BackupFailureText(const BackupFailure& failure) {
  if (failure.kind == BackupFailure::Kind::kPlantFile)
    return "The gateway's plant file could not be read for the backup: " + failure.why + ".";
  return failure.why;
}

bool TakeBackup(PageHost& host, const Backup* backup, const std::string& err) {
  if (backup) {
    // Set on success only: after a failure the session keeps the last backup it had.
    host.session().set_last_backup(backup->folder());
    host.Console("backup: " + TextOf(backup->folder()));
    return true;
  }
  host.Console("fail: backup: " + err);
  return AskOkCancel(host.ui(), "Nivar", err + "\n\nWrite to the gateway without a backup?");
}

bool BackupOrAsk(PageHost& host, const ReplyTexts& extra, std::optional<Backup>* backup) {
  BackupFailure failure;
  *backup =
      BackupGateway(JobExchangeOf(host), kWizardFatalPolicy, BackupSourceOf(host, extra), &failure);
  // The application is closing and says why; the action ends here.
  if (failure.kind == BackupFailure::Kind::kClosing) throw tk::Closing{};
  // The failure text is built on success too, but TakeBackup reads it only when the pointer is
  // null.
  return TakeBackup(host, *backup ? &**backup : nullptr, BackupFailureText(failure));
}

}  // namespace nivar
