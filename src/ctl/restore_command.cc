// nivarctl diff and restore: a backup folder's settings against the gateway
// as it is now, printed as the wizard's preview; restore --yes then writes
// them as the wizard's "Restore backup..." does: a backup of the gateway as
// it is now first, the sequence up to the restart, the read-back, and the
// restart last.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "apply/apply_plan.h"
#include "apply/preview.h"
#include "apply/readback.h"
#include "apply/restore_plan.h"
#include "apply/write_outcome.h"
#include "ctl/commands.h"
#include "ctl/gateway.h"
#include "ctl/gateway_job.h"
#include "ctl/login_source.h"
#include "ctl/preview_text.h"
#include "protocol/protocol.h"
#include "write/write_job.h"

namespace nivar::ctl {

namespace {

/// A restore made ready: the backup's plan and the gateway read afresh.
struct Prepared {
  ApplyPlan plan;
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
  const auto contents = ReadBackup(o.folder, &err);
  if (!contents) {
    Fail(io, o.folder, err);
    return std::nullopt;
  }
  const std::time_t now = io.connect.now ? io.connect.now() : std::time(nullptr);
  const auto restore = MakeRestorePlan(contents->startup, now, &err);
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
  const auto login = logins.For({target}, io).front();
  ConnectSettings settings = io.connect;
  settings.ws = LimitsFor(o.timeout_seconds);

  Prepared p;
  p.plan = PlanOfMessages(restore->messages);
  p.gw = Gateway::Open(target, login, settings, &err);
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
  p.preview = MakePreview(*state, p.plan.Messages(p.gw->Now()), !p.gw->usb());

  io.out << "Restore the backup of " << contents->identity.plant_name << " ("
         << contents->identity.serial_code << ") made " << contents->created << " to "
         << p.gw->address() << "\n";
  for (const std::string& line : PreviewText(p.preview)) io.out << line << "\n";
  *status = kExitOk;
  return p;
}

}  // namespace

int RunDiff(const Options& o, Io& io) {
  int status = kExitOk;
  Prepare(o, io, &status);
  return status;
}

int RunRestore(const Options& o, Io& io) {
  int status = kExitOk;
  auto p = Prepare(o, io, &status);
  if (!p) return status;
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
  io.out << "backup: " << backup->folder().string() << "\n";

  WriteJob job(std::move(p->plan), JobExchangeOf(gw), kCtlFatalPolicy);
  job.set_backup(std::move(backup));
  const ApplyPlan& plan = job.plan();
  ReadBackRequest request;
  request.modbus = plan.modbus();
  request.network_before = p->network_before;
  if (p->preview.address_change_on_network) request.skipped = AddressChangeNote(plan);
  const RunEnd end = job.Write(std::move(request));
  for (const std::string& e : end.record_errors) io.err << label << ": backup: " << e << "\n";
  // sent.jsonl ends with the outcome, however the job ends.
  const auto keep_outcome = [&] {
    if (!job.KeepOutcome(&err)) io.err << label << ": backup: " << err << "\n";
  };
  if (end.how != RunEnd::How::kDone) {
    keep_outcome();
    return Fail(io, label, Why(end) + " (" + OutcomeSentence(plan, job.outcome()) + ")");
  }

  const ReadBackResult result = end.readback ? end.readback->result : ReadBackResult{};
  for (const std::string& line : ReadBackText(result)) io.out << line << "\n";
  if (!job.KeepReadBack(result, &err)) io.err << label << ": backup: " << err << "\n";

  if (plan.restart_index() < plan.steps.size()) {
    const RunEnd restarted = job.Restart();
    keep_outcome();
    if (restarted.how != RunEnd::How::kDone) {
      return Fail(io, label,
                  "the restart was not sent: " + Why(restarted) + " (" +
                      OutcomeSentence(plan, job.outcome()) + ")");
    }
    io.out << "The gateway restarts.\n";
  } else {
    keep_outcome();
  }
  if (!result.differences.empty()) {
    return Fail(io, label,
                "read back other than written (" + std::to_string(result.differences.size()) +
                    (result.differences.size() == 1 ? " field)" : " fields)"));
  }
  io.out << "Written.\n";
  return kExitOk;
}

}  // namespace nivar::ctl
