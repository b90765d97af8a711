// nivarctl backup: the wizard's backup folder of each gateway named (or of
// every gateway the LAN lists), several at once within --jobs. Each
// gateway's line is printed as it finishes; on a terminal, what each one is
// doing is said on standard error as it goes.

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ctl/backup_report.h"
#include "ctl/bounded_jobs.h"
#include "ctl/commands.h"
#include "ctl/gateway.h"
#include "ctl/gateway_job.h"
#include "ctl/json_output.h"
#include "ctl/lan_search.h"
#include "ctl/login_source.h"
#include "protocol/path_text.h"

namespace nivar::ctl {

namespace {

// One gateway's result, filled by a worker and printed later. RunBackup takes an empty `error` for
// success, so a failure has to leave text there.
struct Outcome {
  std::string label;   // how the gateway is named in the output
  std::string folder;  // the backup written
  std::string error;   // why not
};

Outcome BackupOne(const Target& target, const LoginChoices& logins, const ConnectSettings& settings,
                  const std::filesystem::path& root, const StepSink& step) {
  Outcome out{target.text, "", ""};
  std::string err;
  auto gw = Gateway::Open(target, logins, settings, &err, step);
  if (!gw) {
    out.error = err;
    return out;
  }
  out.label = gw->address();
  try {
    ReplyTexts extra;
    if (step) step("reading the Modbus settings");
    if (auto modbus = gw->ReadModbus()) extra[36] = std::move(*modbus);
    if (step) step("reading the plant file");
    if (auto backup = MakeGatewayBackup(*gw, extra, root, &err)) {
      out.folder = TextOf(backup->folder());
      // The folder holds the report and session log the wizard's do.
      const auto contents = ReadBackup(backup->folder(), &err);
      if (!contents ||
          !WriteFolderRecords(*backup, ReportFromBackup(*contents, gw->Now()), gw->log(), &err))
        out.error = "the backup is in " + out.folder + ", but its report is not: " + err;
    } else {
      out.error = err;
    }
  } catch (const std::exception& e) {
    out.error = gw->Reason(e);
  }
  return out;
}

void PrintJson(std::vector<Outcome> outcomes, std::ostream& out) {
  std::stable_sort(outcomes.begin(), outcomes.end(),
                   [](const Outcome& a, const Outcome& b) { return WhereLess(a.label, b.label); });
  Json list = Json::array();
  for (const Outcome& r : outcomes) {
    Json item = {{kWhereMember, r.label}, {"ok", r.error.empty()}};
    if (r.error.empty()) {
      item["folder"] = r.folder;
    } else {
      item["error"] = r.error;
    }
    list.push_back(std::move(item));
  }
  out << list.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace

int RunBackup(const Options& o, Io& io) {
  std::vector<Target> targets = o.targets;
  bool failed = false;
  if (o.all) {
    if (io.progress) io.err << "searching the LAN for gateways\n" << std::flush;
    const LanSearch lan = SearchLan(o.wait_seconds, o.expect);
    if (!lan.problem.empty()) {
      io.err << "LAN: " << lan.problem << "\n";
      failed = true;
    } else if (lan.found.empty()) {
      io.err << "LAN: no gateway answered within " << o.wait_seconds << " s\n";
      failed = true;
    }
    for (const FoundGateway& g : lan.found) targets.push_back({Target::Kind::kAddress, g.address});
  }

  LoginSource logins;
  std::string err;
  if (!logins.Load(o.logins_file, &err)) {
    io.err << "logins: " << err << "\n";
    return kExitFailed;
  }
  logins.Prepare(targets, io);

  ConnectSettings settings = io.connect;
  settings.ws = LimitsFor(o.timeout_seconds);
  const std::filesystem::path root = o.output.empty() ? io.backups_home : PathOf(o.output);

  // The output streams are shared by the jobs: one line at a time.
  std::mutex mu;
  std::size_t done = 0;
  const std::string of = " of " + std::to_string(targets.size());
  std::vector<Outcome> outcomes(targets.size());
  RunBounded(targets.size(), static_cast<std::size_t>(o.jobs), [&](std::size_t i) {
    StepSink step;
    if (io.progress) {
      step = [&, i](const std::string& what) {
        std::lock_guard lock(mu);
        io.err << targets[i].text << ": " << what << " (" << done << of << " done)\n" << std::flush;
      };
    }
    Outcome r;
    try {
      r = BackupOne(targets[i], logins.ChoicesFor(i), settings, root, step);
    } catch (const std::exception& e) {
      r = {targets[i].text, "", e.what()};
    }
    std::lock_guard lock(mu);
    ++done;
    if (!r.error.empty()) {
      io.err << r.label << ": " << r.error << "\n" << std::flush;
    } else if (!o.json) {
      io.out << r.label << ": " << r.folder << "\n" << std::flush;
    }
    if (io.progress) io.err << "(" << done << of << " done)\n" << std::flush;
    outcomes[i] = std::move(r);
  });

  if (o.json) PrintJson(outcomes, io.out);
  for (const Outcome& r : outcomes) failed = failed || !r.error.empty();
  return failed ? kExitFailed : kExitOk;
}

}  // namespace nivar::ctl
