/*
 * Writes a report as HTML with its JSON twin beside it, and takes the write's times, outcome and
 * accepted steps back out of such JSON.
 */
#include "report/report_files.h"

#include "record/atomic_files.h"

namespace nivar {

namespace {

// An empty string still overwrites out yet returns false; a missing or non-string member leaves
// out untouched.
bool TakeText(const Json& doc, const char* key, std::string& out) {
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return !out.empty();
}

}  // namespace

std::string ReportJsonText(const ReportData& data) {
  return ReportJson(data).dump(2, ' ', false, Json::error_handler_t::replace);
}

bool WriteReportFiles(const std::filesystem::path& html, const ReportData& data, std::string* err) {
  std::filesystem::path json = html;
  json.replace_extension(".json");
  return WriteFileAtomic(html, ReportHtml(data), err) &&
         WriteFileAtomic(json, ReportJsonText(data), err);
}

bool WriteReport(const std::filesystem::path& folder, const ReportData& data, std::string* err) {
  return WriteReportFiles(folder / "report.html", data, err);
}

bool TakeWriteRecord(const Json& doc, ReportData& data) {
  if (!doc.is_object()) return false;
  bool any = TakeText(doc, "write_started", data.write_started);
  // The call stands left of || so that it runs even when any is already true; swapped,
  // short-circuiting would skip this field.
  any = TakeText(doc, "write_ended", data.write_ended) || any;
  any = TakeText(doc, "write_outcome", data.write_outcome) || any;
  if (const auto it = doc.find("written"); it != doc.end() && it->is_array()) {
    std::vector<std::string> written;
    for (const Json& line : *it)
      if (line.is_string()) written.push_back(line.get<std::string>());
    // A list with no strings in it leaves data.written as it was.
    if (!written.empty()) {
      data.written = std::move(written);
      any = true;
    }
  }
  return any;
}

}  // namespace nivar
