#pragma once
/// The commissioning report's content, gathered from the session: the
/// snapshot, the controller list as last read, what the pages show, the
/// write and its read-back, the profile uploads.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apply/readback.h"
#include "report/report.h"

namespace nivar {

class PageHost;

/// A write of the apply sequence (or a restore), as the report tells it.
struct WriteSummary {
  std::string started, ended;        // UTC, "2026-12-15T19:14:44Z"
  std::vector<std::string> written;  // one line per step sent
  std::string outcome;               // "Written", "Stopped by the gateway at ...", ...
  std::optional<ReadBackResult> readback;
};

/// UI thread. `write` null: a report on demand, without a write.
ReportData CollectReport(PageHost& host, const WriteSummary* write);

/// Writes report.html and report.json into `folder` (atomically each).
bool WriteReport(const std::filesystem::path& folder, const ReportData& data, std::string* err);

}  // namespace nivar
