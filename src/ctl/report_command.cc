// nivarctl report: the commissioning report of a backup folder, on standard
// output or in -o FILE (and its JSON beside it). The folder is only read: a
// report it holds is the record of its write and stays as the write left it.

#include <system_error>

#include "ctl/backup_report.h"
#include "ctl/commands.h"
#include "protocol/path_text.h"
#include "report/report_files.h"

namespace nivar::ctl {

namespace {

// Whether `file` would land in `folder` (the same folder, however named).
bool Inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto parent =
      std::filesystem::weakly_canonical(std::filesystem::absolute(file), ec).parent_path();
  if (ec) return false;
  return std::filesystem::equivalent(parent, folder, ec);
}

}  // namespace

int RunReport(const Options& o, Io& io) {
  std::string err;
  const auto backup = ReadBackupToReport(PathOf(o.folder), &err);
  if (!backup) {
    io.err << o.folder << ": " << err << "\n";
    return kExitFailed;
  }
  const std::time_t now = io.connect.now ? io.connect.now() : std::time(nullptr);
  const ReportData data = ReportFromBackup(*backup, now);
  if (o.output.empty()) {
    io.out << ReportHtml(data);
    return kExitOk;
  }
  const std::filesystem::path html = PathOf(o.output);
  if (Inside(html, backup->folder)) {
    io.err << o.output
           << ": it is inside the backup folder, which a report leaves as it is; give -o a "
              "file elsewhere\n";
    return kExitFailed;
  }
  if (!WriteReportFiles(html, data, &err)) {
    io.err << o.output << ": cannot be written: " << err << "\n";
    return kExitFailed;
  }
  io.out << TextOf(html) << "\n";
  return kExitOk;
}

}  // namespace nivar::ctl
