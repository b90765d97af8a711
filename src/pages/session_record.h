#pragma once
/// What the wizard keeps of one session for the installer and for support:
/// the session log of every exchange, the profile uploads, and where backup
/// folders go. The application owns one; the pages reach it through
/// PageHost::session().

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "record/session_log.h"
#include "report/report.h"

namespace nivar {

class SessionRecord {
 public:
  /// `backups_root`: where backup folders are made (BackupsHome() in the
  /// wizard; tests give a folder of their own).
  explicit SessionRecord(std::filesystem::path backups_root);

  SessionLog& log() { return log_; }
  const std::filesystem::path& backups_root() const { return backups_root_; }

  /// A profile upload of the session, for the report. Any thread.
  void AddUpload(ReportUpload upload);
  std::vector<ReportUpload> uploads() const;

  /// The last backup folder written in this session (the report on demand
  /// goes there), if any. UI thread.
  const std::optional<std::filesystem::path>& last_backup() const { return last_backup_; }
  void set_last_backup(std::filesystem::path folder) { last_backup_ = std::move(folder); }

 private:
  SessionLog log_;
  std::filesystem::path backups_root_;
  mutable std::mutex mu_;
  std::vector<ReportUpload> uploads_;  // guarded by mu_
  std::optional<std::filesystem::path> last_backup_;
};

}  // namespace nivar
