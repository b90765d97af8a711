#pragma once
/// The commissioning report of a backup folder: the gateway as the backup
/// read it, and, for the backup taken before a write, what the write sent
/// and what it read back. The wizard fills the same report from its live
/// session; this one needs nothing but the folder.

#include <ctime>
#include <filesystem>
#include <string>

#include "record/backup.h"
#include "record/session_log.h"
#include "report/report.h"

namespace nivar::ctl {

/// The report's content from `backup`, made at `now`. The folder's files
/// are outside input: a reply that does not read leaves its part empty.
/// When the folder holds the report its write made (report.json), the
/// write's start, end, steps and outcome are taken from it: a report made
/// again is a copy of the record, not a new verdict.
ReportData ReportFromBackup(const BackupContents& backup, std::time_t now);

/// Reads the backup folder that `report` was given. nullopt with the reason
/// in `err`, naming the folder and saying it is no backup folder.
std::optional<BackupContents> ReadBackupToReport(const std::filesystem::path& folder,
                                                 std::string* err);

/// Writes the records nivarctl leaves in a folder it made, as the wizard
/// leaves them after a write: report.html, report.json and the session log
/// (session-log.jsonl) of `log`.
bool WriteFolderRecords(Backup& backup, const ReportData& data, const SessionLog& log,
                        std::string* err);

}  // namespace nivar::ctl
