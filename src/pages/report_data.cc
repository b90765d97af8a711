#include "pages/report_data.h"

#include <array>
#include <ctime>

#include "apply/controller_fields.h"
#include "apply/report_fields.h"
#include "link/snapshot.h"
#include "nivar_version.h"
#include "pages/host.h"
#include "pages/page2.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "protocol/calendar.h"
#include "protocol/controllers.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "record/atomic_files.h"
#include "record/utc_time.h"

namespace nivar {

namespace {

// The "arg" of `reply` when it reads, else `fallback`.
Json ArgOr(const std::optional<std::string>& reply, const Json& fallback) {
  if (reply) {
    if (auto arg = ReadArg(*reply)) return *arg;
  }
  return fallback;
}

// The last message of command `cmd` that was sent, as its "arg".
Json SentArg(const WriteSummary* write, int cmd) {
  return write ? LastSentArg(write->sent, cmd) : Json();
}

}  // namespace

ReportData CollectReport(PageHost& host, const WriteSummary* write,
                         const std::optional<Json>& modbus) {
  const DeviceSnapshot& snap = host.snap();
  ReportData r;
  r.wizard_version = std::string(kVersion);
  r.created = FormatUtc(host.Now());
  r.link = (host.usb() ? "USB (" : "Network (") + host.link_address() + ")";

  ReportIdentity(r, snap.Jcmd19, snap.Jcmd10, snap.Jcmd21);
  ReportCloud(r, snap.Jcmd26);

  // The gateway's clock as the date page shows it: the PC's time and the
  // offset read at connection (0 once the PC's time was written).
  const std::time_t gateway_now = host.Now() + snap.deltatime.value_or(0);
  std::tm tm{};
  LocalFieldsOf(gateway_now, tm);
  r.clock = FormatDisplayTime(tm);
  const Json sent14 = SentArg(write, 14);
  const Json& clock = sent14.is_object() ? sent14 : snap.Jcmd13;
  ReportClockSettings(r, clock);

  // After a write the gateway as it reported itself then; else as read.
  const Json sent22 = SentArg(write, 22);
  ReportNetwork(r, ArgOr(write ? write->readback21 : std::nullopt,
                         sent22.is_object() ? sent22 : snap.Jcmd21));
  const Json sent37 = SentArg(write, 37);
  const Json arg36 = modbus.value_or(Json());
  ReportModbus(r,
               ArgOr(write ? write->readback36 : std::nullopt, sent37.is_object() ? sent37 : arg36),
               arg36);

  std::optional<ControllerList> after;
  if (write && write->readback11) after = JsonDecodeChunk(*write->readback11);
  if (after) {
    ReportControllers(r, *after);
  } else if (write && write->before) {
    // Not the merged records: those were never read back.
    ReportControllers(r, *write->before, &write->marks);
  } else if (const auto list = snap.Jcmd11Full.get()) {
    ReportControllers(r, *list);
  }

  if (write) {
    r.write_started = write->started;
    r.write_ended = write->ended;
    r.written = write->outcome_lines.accepted;
    r.write_failed = write->outcome_lines.failed;
    r.write_failure = write->outcome_lines.failure;
    r.not_sent = write->outcome_lines.not_sent;
    r.write_outcome = write->outcome;
    r.restore_of = write->restore_of;
    r.restore_created = write->restore_created;
    if (write->readback) {
      r.readback_done = true;
      for (const FieldChange& d : write->readback->differences)
        r.readback_differences.push_back(
            {d.page.empty() ? d.field : d.page + ": " + d.field, d.before, d.after});
      r.readback_notes = write->readback->notes;
      // Network settings only, named as the network page names them.
      for (const FieldChange& d : write->readback->pending_fields)
        r.readback_pending.push_back({d.field, d.before, d.after});
    }
  }
  r.uploads = host.session().uploads();
  if (const auto& folder = host.session().last_backup()) r.backup_folder = TextOf(*folder);
  return r;
}

}  // namespace nivar
