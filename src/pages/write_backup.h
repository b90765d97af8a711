#pragma once
/// The backup that goes before every write to a gateway (the apply
/// sequence, a plant-file upload, an erase), as the wizard makes it: the
/// write job's BackupGateway on the host's link, in the installer's words,
/// and the installer's say when it cannot be made.

#include <optional>
#include <string>

#include "protocol/reply_texts.h"
#include "record/backup.h"
#include "write/gateway_backup.h"
#include "write/job_exchange.h"

namespace nivar {

class PageHost;

/// What the wizard makes of a fatal link error: the application's close is
/// under way and says why, so a job ends as closing.
inline constexpr FatalPolicy kWizardFatalPolicy = FatalPolicy::kEndsJob;

/// The host's link as the write job exchanges through it. Any thread: it
/// only calls PageHost::WriteCmd, ReadControllerList, Now and closing, and
/// the snapshot's ReplyFreshness (which replies are stale, and those read
/// again).
JobExchange JobExchangeOf(PageHost& host);

/// UI thread (it reads the snapshot): the backup of the gateway as the host
/// holds it, into host.session().backups_root(): the start-up replies of
/// the snapshot as read, `extra` replies over them (the Modbus page's
/// command-36 reply when it has one), who the gateway is and how reached.
BackupSource BackupSourceOf(PageHost& host, const ReplyTexts& extra);

/// Why the backup was not made, in words for the installer.
std::string BackupFailureText(const BackupFailure& failure);

/// UI thread: a backup made (or not: `err` says why) off the UI thread is
/// recorded, the folder as the session's last backup, and without one the
/// installer is asked whether to write all the same (the reason, then "Write
/// to the gateway without a backup?", OK/Cancel titled "Nivar"). Returns
/// whether the write may go on.
bool TakeBackup(PageHost& host, const Backup* backup, const std::string& err);

/// UI thread: BackupGateway, and when it fails, asks the installer whether
/// to write without a backup (the reason, then "Write to the gateway without
/// a backup?", OK/Cancel titled "Nivar").
/// Returns whether the write may go on; `backup` holds the folder when one
/// was written (and it becomes the session's last backup).
bool BackupOrAsk(PageHost& host, const ReplyTexts& extra, std::optional<Backup>* backup);

}  // namespace nivar
