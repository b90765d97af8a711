#pragma once
/// The backup that goes before every write to a gateway (the apply
/// sequence, a plant-file upload, an erase): what the gateway holds now, in
/// a backup folder on disk before the first command of the write goes out.

#include <optional>
#include <string>

#include "record/backup.h"

namespace nivar {

class PageHost;

/// Reads the gateway's plant file (command 35) and writes a backup folder
/// into host.session().backups_root(): the start-up replies of the snapshot
/// as read, `extra` replies (the Modbus page's command-36 reply when it has
/// one), the plant file. Any thread: it only exchanges through
/// host.WriteCmd and reads the snapshot's raw replies. nullopt with the
/// reason in words for the installer in `err` when it cannot (the plant
/// file cannot be read, the folder cannot be written). Records the folder
/// as the session's last backup only through BackupOrAsk (UI thread).
std::optional<Backup> BackupGateway(PageHost& host, const ReplyTexts& extra, std::string* err);

/// UI thread: a backup made (or not: `err` says why) off the UI thread is
/// recorded, the folder as the session's last backup, and without one the
/// installer is asked whether to write all the same (the reason, then "Write
/// to the gateway without a backup?", OK/Cancel titled "Nivar"). Returns
/// whether the write may go on.
bool TakeBackup(PageHost& host, const std::optional<Backup>& backup, const std::string& err);

/// UI thread: BackupGateway, and when it fails, asks the installer whether
/// to write without a backup (the reason, then "Write to the gateway without
/// a backup?", OK/Cancel titled "Nivar").
/// Returns whether the write may go on; `backup` holds the folder when one
/// was written (and it becomes the session's last backup).
bool BackupOrAsk(PageHost& host, const ReplyTexts& extra, std::optional<Backup>* backup);

}  // namespace nivar
