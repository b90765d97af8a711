#pragma once
/// The commissioning report on disk, as the wizard and nivarctl both keep
/// it: report.html and report.json side by side, each written whole, and
/// the write's part of a report.json read back so that a report made again
/// from the folder keeps the outcome the write itself recorded.

#include <filesystem>
#include <string>

#include "protocol/wire.h"
#include "report/report.h"

namespace nivar {

/// Writes the report's HTML to `html` and its JSON beside it (the same name
/// with .json), each atomically.
bool WriteReportFiles(const std::filesystem::path& html, const ReportData& data, std::string* err);

/// Writes report.html and report.json into `folder`.
bool WriteReport(const std::filesystem::path& folder, const ReportData& data, std::string* err);

/// The report's JSON as a string (the text of report.json).
std::string ReportJsonText(const ReportData& data);

/// Takes the write's record (write_started, write_ended, written,
/// write_outcome) from `report_json`, a report.json read from a folder, into
/// `data`. The file is outside input: members of the wrong type are left
/// out. False when it holds no write.
bool TakeWriteRecord(const Json& report_json, ReportData& data);

}  // namespace nivar
