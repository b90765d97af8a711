#pragma once
/// The commissioning report's content, gathered from the session: the
/// snapshot, the controller list as last read, the write and its read-back,
/// the profile uploads.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apply/readback.h"
#include "apply/write_outcome.h"
#include "protocol/controllers.h"
#include "protocol/wire.h"
#include "report/report.h"
#include "report/report_files.h"

namespace nivar {

class PageHost;

/// A write of the apply sequence (or a restore), as the report tells it.
struct WriteSummary {
  std::string started, ended;  // UTC, "2026-12-15T19:14:44Z"
  OutcomeLines outcome_lines;  // accepted, refused or unanswered, not sent
  std::string outcome;         // "Written", "Stopped by the gateway at ...", ...
  std::vector<Json> sent;      // the messages sent, in order
  std::optional<ReadBackResult> readback;
  /// The replies the read-back got (commands 11, 21, 36), when read: the
  /// report shows the gateway as it reported itself after the write.
  std::optional<std::string> readback11, readback21, readback36;
  /// A write that stopped before its read-back: the controller list as the
  /// gateway reported it before the write, and what became of each record
  /// (ControllerMarks, by list index).
  std::optional<ControllerList> before;
  std::vector<std::string> marks;
  std::string restore_of, restore_created;  // a restore: the folder, its backup's time
};

/// UI thread. `write` null: a report on demand, without a write. `modbus`:
/// the Modbus page's command-36 "arg" when the gateway has Modbus.
ReportData CollectReport(PageHost& host, const WriteSummary* write,
                         const std::optional<Json>& modbus);

}  // namespace nivar
