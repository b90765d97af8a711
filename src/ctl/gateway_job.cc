/*
 * Turns a gateway's calls into the callbacks the write job runs on, then makes the backup through
 * those same callbacks. The identity and the start-up replies come from the snapshot already held.
 */
#include "ctl/gateway_job.h"

#include "ctl/gateway.h"
#include "link/snapshot_backup.h"
#include "write/gateway_backup.h"

namespace nivar::ctl {

JobExchange JobExchangeOf(Gateway& gw) {
  JobExchange x;
  x.send = [&gw](std::string_view message) { return gw.WriteCmd(message); };
  x.read_controller_list = [&gw] { return gw.ReadControllerList(); };
  x.now = [&gw] { return gw.Now(); };
  x.reason = [&gw](const std::exception& e) { return gw.Reason(e); };
  return x;
}

std::optional<Backup> MakeGatewayBackup(Gateway& gw, const ReplyTexts& extra,
                                        const std::filesystem::path& root, std::string* err) {
  BackupSource source;
  source.root = root;
  source.identity =
      IdentityOf(gw.snap().Jcmd19, gw.snap().Jcmd21, gw.usb() ? "usb" : "network", gw.address());
  source.startup = StartupReplies(gw.snap(), extra);
  BackupFailure failure;
  auto backup = BackupGateway(JobExchangeOf(gw), kCtlFatalPolicy, source, &failure);
  // Only a plant file failure gets words of its own, since the bare reason would not say which
  // step it belongs to.
  if (!backup) {
    *err = failure.kind == BackupFailure::Kind::kPlantFile
               ? "its plant file could not be read: " + failure.why
               : failure.why;
  }
  return backup;
}

}  // namespace nivar::ctl
