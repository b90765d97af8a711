// What the apply page keeps of a job for the installer and for support: the
// commissioning report and the session log in the write's folder, the
// report on demand, and the session log saved where the installer says.

#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "apply/controller_fields.h"
#include "apply/write_outcome.h"
#include "link/snapshot.h"
#include "pages/host.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "pages/report_data.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "protocol/controllers.h"
#include "protocol/json_members.h"
#include "protocol/json_reader.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "record/atomic_files.h"
#include "record/safe_name.h"
#include "record/utc_time.h"

namespace nivar {

// Ends a write, and needs job_ to be set. The outcome is stored first so that the backup and the
// report both carry it, and the job is dropped only after the records are written. A caller must
// not use references into the job after this returns.
void Page6::Finish(const std::string& outcome) {
  Job& job = *job_;
  std::string err;
  std::optional<std::filesystem::path> folder;
  if (const Backup* backup = job.write->backup()) {
    folder = backup->folder();
  } else {
    // A folder of its own: the session's last backup holds another job.
    folder = ReportFolder(false, &err);
    if (!folder) host_.Console("report: " + err);
  }
  job.outcome = outcome;
  // A backup that cannot keep the outcome does not stop the records below; the error only reaches
  // the console.
  if (!job.write->KeepOutcome(&err)) host_.Console("backup: " + err);
  if (folder) WriteRecords(*folder, &job);
  wrote_ = true;
  // WriteRecords reads through the job, so the release has to come after it.
  job_.reset();
  SetBusy(false);
}

// With a null `job` it writes a report of the gateway alone, without a write summary or session
// log. Errors go to the console; success shows only in last_report_, which changes when the report
// was really written.
void Page6::WriteRecords(const std::filesystem::path& folder, const Job* job) {
  WriteSummary summary;
  std::optional<Json> modbus;
  if (job) {
    const ApplySequence& sequence = job->write->sequence();
    summary.started = FormatUtc(job->started);
    summary.ended = FormatUtc(host_.Now());
    summary.outcome_lines = LinesOf(sequence, job->write->outcome());
    summary.outcome = job->outcome;
    summary.sent = ParseEach(job->write->sent());
    summary.restore_of = job->restore_of;
    summary.restore_created = job->restore_created;
    if (!job->readback) {
      // Stopped before the read-back: the gateway's records before the write.
      if (job->unmerged) {
        // The unmerged records win over the reply kept under 11. With neither, `before` stays
        // empty.
        summary.before = *job->unmerged;
      } else if (const auto it = job->extra.find(11); it != job->extra.end()) {
        summary.before = JsonDecodeChunk(it->second);
      }
      summary.marks = ControllerMarks(sequence, job->write->outcome());
    }
    if (job->readback) {
      summary.readback = job->readback->result;
      summary.readback11 = job->readback->cmd11;
      summary.readback21 = job->readback->cmd21;
      summary.readback36 = job->readback->cmd36;
    }
    modbus = job->modbus;
  } else if (p5_.present() == 1) {
    modbus = p5_.reported();
  }
  const ReportData data = CollectReport(host_, job ? &summary : nullptr, modbus);
  std::string err;
  if (WriteReport(folder, data, &err)) {
    last_report_ = folder / "report.html";
    host_.Console("report: " + TextOf(*last_report_));
  } else {
    host_.Console("report: " + err);
  }
  // The log is a file of its own, so it is saved even when the report failed.
  if (job &&
      !WriteFileAtomic(folder / "session-log.jsonl", host_.session().log().ToJsonLines(), &err))
    host_.Console("session log: " + err);
}

// With `last_backup` set it reuses the session's last backup folder if there is one; otherwise it
// builds a new folder. On failure it returns nothing and leaves the reason in `err`.
std::optional<std::filesystem::path> Page6::ReportFolder(bool last_backup, std::string* err) {
  if (const auto& last = host_.session().last_backup(); last && last_backup) return *last;
  // The path is folded as text, without touching the disk: a root of /data/backups gives
  // /data/reports.
  const std::filesystem::path reports =
      (host_.session().backups_root() / ".." / "reports").lexically_normal();
  // The plant name is the gateway's own text, so it passes through SafeName before it becomes part
  // of a path.
  const std::string name = SafeName(ShownText(host_.snap().Jcmd19, "plant_name")) + "-" +
                           FormatUtc(host_.Now(), kUtcCompact);
  auto builder = FolderBuilder::Begin(reports, name, err);
  if (!builder) return std::nullopt;
  return builder->Publish(err);
}

void Page6::OpenReport() {
  // Without a write of this session the report shows the gateway as read,
  // made afresh at every click.
  if (!wrote_ || !last_report_) {
    std::string err;
    const auto folder = ReportFolder(true, &err);
    if (!folder) {
      ShowError(ui_, "Error", "The report could not be written: " + err);
      return;
    }
    // Cleared so that the check after WriteRecords sees this call's result; an older path would
    // pass for success.
    last_report_.reset();
    WriteRecords(*folder, nullptr);
    if (!last_report_) {
      ShowError(ui_, "Error", "The report could not be written in " + TextOf(*folder) + ".");
      return;
    }
  }
  if (!launcher_(TextOf(*last_report_))) host_.Console("fail: no web browser could be started");
}

void Page6::SaveSessionLog() {
  const std::string file =
      ui_.Call({"tk_getSaveFile", "-title", "Save session log", "-defaultextension", ".jsonl",
                "-initialfile", "nivar-session-" + FormatUtc(host_.Now(), kUtcCompact) + ".jsonl"});
  // Tk returns an empty string when the dialog is cancelled.
  if (file.empty()) return;
  std::string err;
  if (!WriteFileAtomic(PathOf(file), host_.session().log().ToJsonLines(), &err)) {
    ShowError(ui_, "Error", "The session log could not be saved: " + err);
    return;
  }
  host_.Console("session log: " + file);
}

}  // namespace nivar
