// nivarctl backup: the wizard's backup folder of each gateway named (or of
// every gateway the LAN lists), several at once within --jobs.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "ctl/backup_report.h"
#include "ctl/bounded_jobs.h"
#include "ctl/commands.h"
#include "ctl/gateway.h"
#include "ctl/gateway_job.h"
#include "ctl/lan_search.h"
#include "ctl/login_source.h"

namespace nivar::ctl {

namespace {

struct Outcome {
  std::string label;   // how the gateway is named in the output
  std::string folder;  // the backup written
  std::string error;   // why not
};

Outcome BackUp(const Target& target, const std::optional<Login>& login,
               const ConnectSettings& settings, const std::filesystem::path& root) {
  Outcome out{target.text, "", ""};
  std::string err;
  auto gw = Gateway::Open(target, login, settings, &err);
  if (!gw) {
    out.error = err;
    return out;
  }
  out.label = gw->address();
  try {
    ReplyTexts extra;
    if (auto modbus = gw->ReadModbus()) extra[36] = std::move(*modbus);
    if (auto backup = MakeGatewayBackup(*gw, extra, root, &err)) {
      out.folder = backup->folder().string();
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

}  // namespace

int RunBackup(const Options& o, Io& io) {
  std::vector<Target> targets = o.targets;
  bool failed = false;
  if (o.all) {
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
  const auto login_of = logins.For(targets, io);

  ConnectSettings settings = io.connect;
  settings.ws = LimitsFor(o.timeout_seconds);
  const std::filesystem::path root =
      o.output.empty() ? io.backups_home : std::filesystem::path(o.output);

  std::vector<Outcome> outcomes(targets.size());
  RunBounded(targets.size(), static_cast<std::size_t>(o.jobs), [&](std::size_t i) {
    try {
      outcomes[i] = BackUp(targets[i], login_of[i], settings, root);
    } catch (const std::exception& e) {
      outcomes[i] = {targets[i].text, "", e.what()};
    }
  });

  for (const Outcome& r : outcomes) {
    if (r.error.empty()) {
      io.out << r.label << ": " << r.folder << "\n";
    } else {
      io.err << r.label << ": " << r.error << "\n";
      failed = true;
    }
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace nivar::ctl
