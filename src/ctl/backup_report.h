#pragma once
/// The commissioning report of a backup folder: the gateway as the backup
/// read it, and, for the backup taken before a write, what the write sent
/// and what it read back. The wizard fills the same report from its live
/// session; this one needs nothing but the folder.

#include <ctime>
#include <filesystem>
#include <string>

#include "record/backup.h"
#include "report/report.h"

namespace nivar::ctl {

/// The report's content from `backup`, made at `now`. The folder's files
/// are outside input: a reply that does not read leaves its part empty.
ReportData ReportFromBackup(const BackupContents& backup, std::time_t now);

/// Writes the report's HTML to `html` and its JSON beside it (the same name
/// with .json), each atomically.
bool WriteReportFiles(const std::filesystem::path& html, const ReportData& data, std::string* err);

}  // namespace nivar::ctl
