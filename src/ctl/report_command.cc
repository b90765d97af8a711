// nivarctl report: the commissioning report of a backup folder, written
// into the folder (as the wizard writes it after a write) or to -o FILE.

#include "ctl/backup_report.h"
#include "ctl/commands.h"

namespace nivar::ctl {

int RunReport(const Options& o, Io& io) {
  std::string err;
  const auto backup = ReadBackup(o.folder, &err);
  if (!backup) {
    io.err << o.folder << ": " << err << "\n";
    return kExitFailed;
  }
  const std::time_t now = io.connect.now ? io.connect.now() : std::time(nullptr);
  const ReportData data = ReportFromBackup(*backup, now);
  const std::filesystem::path html =
      o.output.empty() ? backup->folder / "report.html" : std::filesystem::path(o.output);
  if (!WriteReportFiles(html, data, &err)) {
    io.err << o.folder << ": " << err << "\n";
    return kExitFailed;
  }
  io.out << html.string() << "\n";
  return kExitOk;
}

}  // namespace nivar::ctl
