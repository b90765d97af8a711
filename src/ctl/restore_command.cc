// nivarctl diff and restore: a backup folder's settings against the gateway
// as it is now, printed as the wizard's preview; restore --yes then writes
// them as the wizard's "Restore backup..." does: a backup of the gateway as
// it is now first, the sequence up to the restart, the read-back, and the
// restart last.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "apply/apply_sequence.h"
#include "apply/preview.h"
#include "apply/readback.h"
#include "apply/restore_sequence.h"
#include "apply/write_outcome.h"
#include "ctl/backup_report.h"
#include "ctl/commands.h"
#include "ctl/gateway.h"
#include "ctl/gateway_job.h"
#include "ctl/json_output.h"
#include "ctl/login_source.h"
#include "ctl/preview_text.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "record/utc_time.h"
#include "write/write_job.h"

namespace nivar::ctl {

namespace {

/// A restore made ready: the backup's sequence and the gateway read afresh.
struct Prepared {
  ApplySequence sequence;
  std::unique_ptr<Gateway> gw;
  ReplyTexts replies;  // the gateway's settings as read now
  Json network_before;
  Preview preview;
};

// Why a run of the write ended early, in nivarctl's words.
std::string Why(const RunEnd& end) {
  switch (end.how) {
    case RunEnd::How::kRefused:
      return "the gateway refused the write: " + end.detail;
    case RunEnd::How::kUnreadable:
      return "a reply could not be read (" + end.detail + ")";
    default:
      return end.detail;
  }
}

// Leaves the wizard's records of the write in its backup folder: the report
// with the write's outcome, and the session log.
void KeepRecords(WriteJob& job, Gateway& gw, std::time_t started, const std::string& outcome,
                 Io& io) {
  Backup* backup = job.backup();
  if (!backup) return;
  std::string err;
  const auto contents = ReadBackup(backup->folder(), &err);
  if (contents) {
    ReportData data = ReportFromBackup(*contents, gw.Now());
    data.write_started = FormatUtc(started);
    data.write_ended = FormatUtc(gw.Now());
    data.write_outcome = outcome;
    if (WriteFolderRecords(*backup, data, gw.log(), &err)) return;
  }
  io.err << gw.address() << ": backup: the report is not kept: " << err << "\n";
}

// Prints "label: why" and gives the failure status.
int Fail(Io& io, const std::string& label, const std::string& why) {
  io.err << label << ": " << why << "\n";
  return kExitFailed;
}

/// Reads the folder and the gateway and prints the preview. nullopt when
/// either cannot be read; the reason is printed.
std::optional<Prepared> Prepare(const Options& o, Io& io, int* status) {
  *status = kExitFailed;
  std::string err;
  const auto contents = ReadBackup(PathOf(o.folder), &err);
  if (!contents) {
    Fail(io, o.folder, err);
    return std::nullopt;
  }
  const std::time_t now = io.connect.now ? io.connect.now() : std::time(nullptr);
  const auto restore = MakeRestoreSequence(contents->startup, now, &err);
  if (!restore) {
    Fail(io, o.folder, "this backup cannot be restored: " + err);
    return std::nullopt;
  }

  const Target& target = o.targets.front();
  LoginSource logins;
  if (!logins.Load(o.logins_file, &err)) {
    Fail(io, "logins", err);
    return std::nullopt;
  }
  logins.Prepare({target}, io);
  ConnectSettings settings = io.connect;
  settings.ws = LimitsFor(o.timeout_seconds);
  StepSink step;
  if (io.progress)
    step = [&io, &target](const std::string& what) {
      io.err << target.text << ": " << what << "\n" << std::flush;
    };

  Prepared p;
  p.sequence = SequenceOfMessages(restore->messages);
  p.gw = Gateway::Open(target, logins.ChoicesFor(0), settings, &err, step);
  if (!p.gw) {
    Fail(io, target.text, err);
    return std::nullopt;
  }
  const DeviceSnapshot& snap = p.gw->snap();
  p.replies = {{11, snap.Jcmd11FullLn}, {21, snap.Jcmd21Ln}, {13, snap.Jcmd13Ln}};
  try {
    if (auto modbus = p.gw->ReadModbus()) p.replies[36] = std::move(*modbus);
  } catch (const std::exception& e) {
    Fail(io, p.gw->address(), p.gw->Reason(e));
    return std::nullopt;
  }
  const auto state = StateFromReplies(p.replies, &err);
  if (!state) {
    Fail(io, p.gw->address(), "its settings could not be read: " + err);
    return std::nullopt;
  }
  p.network_before = state->network;
  p.preview = MakePreview(*state, p.sequence.Messages(p.gw->Now()), !p.gw->usb());

  const BackupIdentity& who = contents->identity;
  io.out << "Restore the backup of "
         << (who.plant_name.empty() ? std::string("a plant without a name") : who.plant_name)
         << " (" << (who.serial_code.empty() ? std::string("no serial code") : who.serial_code)
         << ") made " << contents->created << " to " << p.gw->address() << "\n";
  for (const std::string& line : PreviewText(p.preview)) io.out << line << "\n";
  *status = kExitOk;
  return p;
}

/// A sequence the gateway cannot take whole is refused before anything is sent.
/// False with the reasons printed when it is.
bool Writable(const Prepared& p, Io& io) {
  for (const std::string& why : p.preview.refusals)
    io.err << p.gw->address() << ": cannot be written whole: " << why << "\n";
  return p.preview.refusals.empty();
}

}  // namespace

int RunDiff(const Options& o, Io& io) {
  JsonOutput json(io, o.json);
  int status = kExitOk;
  const auto p = Prepare(o, json.io(), &status);
  json.Print(p ? p->gw->address() : o.targets.front().text, status);
  return status;
}

namespace {

// The restore of RunRestore, with `where` set once the gateway is open and
// the backup before the write named in `json`'s members.
int Restore(const Options& o, Io& io, std::string* where, JsonOutput& json) {
  int status = kExitOk;
  auto p = Prepare(o, io, &status);
  if (!p) return status;
  *where = p->gw->address();
  if (!Writable(*p, io)) {
    io.out << "Nothing written.\n";
    return kExitFailed;
  }
  if (!o.yes) {
    io.out << "Nothing written: add --yes to write these settings.\n";
    return kExitOk;
  }
  Gateway& gw = *p->gw;
  const std::string& label = gw.address();

  // No write without the gateway's settings as they are now on disk.
  std::string err;
  auto backup = MakeGatewayBackup(gw, p->replies, io.backups_home, &err);
  if (!backup) return Fail(io, label, "not written: no backup: " + err);
  io.out << "backup: " << TextOf(backup->folder()) << "\n";
  json.members()["backup"] = TextOf(backup->folder());

  WriteJob job(std::move(p->sequence), JobExchangeOf(gw), kCtlFatalPolicy);
  job.set_backup(std::move(backup));
  const ApplySequence& sequence = job.sequence();
  ReadBackRequest request;
  request.modbus = sequence.modbus();
  request.network_before = p->network_before;
  if (p->preview.address_change_on_network) request.skipped = AddressChangeNote(sequence);
  const std::time_t started = gw.Now();
  const RunEnd end = job.Write(std::move(request));
  for (const std::string& e : end.record_errors) io.err << label << ": backup: " << e << "\n";
  // sent.jsonl ends with the outcome, however the job ends.
  const auto keep_outcome = [&] {
    if (!job.KeepOutcome(&err)) io.err << label << ": backup: " << err << "\n";
  };
  if (end.how != RunEnd::How::kDone) {
    keep_outcome();
    const std::string why = Why(end) + " (" + OutcomeSentence(sequence, job.outcome()) + ")";
    KeepRecords(job, gw, started, "Stopped: " + why, io);
    return Fail(io, label, why);
  }

  const ReadBackResult result = end.readback ? end.readback->result : ReadBackResult{};
  for (const std::string& line : ReadBackText(result)) io.out << line << "\n";
  if (!job.KeepReadBack(result, &err)) io.err << label << ": backup: " << err << "\n";

  std::string outcome = "Written";
  if (sequence.restart_index() < sequence.steps.size()) {
    const RunEnd restarted = job.Restart();
    keep_outcome();
    if (restarted.how != RunEnd::How::kDone) {
      const std::string why = "the restart was not sent: " + Why(restarted) + " (" +
                              OutcomeSentence(sequence, job.outcome()) + ")";
      KeepRecords(job, gw, started, "Written; " + why, io);
      return Fail(io, label, why);
    }
    io.out << "The gateway restarts.\n";
    outcome = "Written; the gateway restarts";
  } else {
    keep_outcome();
  }
  if (!result.differences.empty()) {
    const std::string differ = "read back other than written (" +
                               std::to_string(result.differences.size()) +
                               (result.differences.size() == 1 ? " field)" : " fields)");
    KeepRecords(job, gw, started, outcome + "; " + differ, io);
    return Fail(io, label, differ);
  }
  KeepRecords(job, gw, started, outcome, io);
  io.out << "Written.\n";
  return kExitOk;
}

}  // namespace

int RunRestore(const Options& o, Io& io) {
  JsonOutput json(io, o.json);
  std::string where = o.targets.front().text;
  const int status = Restore(o, json.io(), &where, json);
  if (o.json) json.members()["written"] = o.yes && status == kExitOk;
  json.Print(where, status);
  return status;
}

}  // namespace nivar::ctl
