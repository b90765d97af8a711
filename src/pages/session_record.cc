/*
 * Keeps the session's uploads behind one mutex: writers append under the lock and readers get a
 * copy, so no caller iterates the shared vector.
 */
#include "pages/session_record.h"

#include <utility>

namespace nivar {

SessionRecord::SessionRecord(std::filesystem::path backups_root)
    : backups_root_(std::move(backups_root)) {}

void SessionRecord::AddUpload(ReportUpload upload) {
  std::lock_guard lock(mu_);
  uploads_.push_back(std::move(upload));
}

std::vector<ReportUpload> SessionRecord::uploads() const {
  std::lock_guard lock(mu_);
  return uploads_;
}

}  // namespace nivar
