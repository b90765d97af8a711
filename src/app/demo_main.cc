// nivar-demo: the wizard against a simulated gateway, without hardware. The
// simulator serves a pseudo-terminal and the wizard's port list shows it as a
// gateway's USB port, so the wizard starts exactly as it does with a gateway
// on USB. With --network the simulator serves a WebSocket on loopback and
// announces itself over mDNS instead, and the wizard finds it on its
// selection page and logs in as it does with a gateway on the LAN.

#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/demo_ways.h"
#include "app/program.h"
#include "app/stop_signals.h"
#include "nivar_version.h"
#include "pages/page_select.h"
#include "pages/widgets.h"
#include "record/backup.h"
#include "record/xdg.h"
#include "sim/desk_plan.h"
#include "sim/mdns_announcer.h"
#include "sim/state_from_backup.h"
#include "sim/ws_server.h"

namespace {

constexpr const char* kUsage =
    "usage: nivar-demo [--network | --unplugged] [--from-backup DIR | STATE.json]\n"
    "                  [--plan-dir DIR]\n"
    "Runs the wizard against a simulated gateway on a pseudo-terminal.\n"
    "STATE.json is a simulator state file (see sim/examples/); without it the\n"
    "small example gateway is used. Needs a display (DISPLAY); without one run\n"
    "it under xvfb-run. Every request the gateway receives is printed.\n"
    "--network: the gateway is on the network instead: a WebSocket server on\n"
    "127.0.0.1 announced over mDNS, inside a network namespace of the demo's\n"
    "own (as root), so the selection page finds it and nothing reaches the\n"
    "PC's real network. Without such a namespace nothing is announced and the\n"
    "gateway's address is typed in the selection page's address field.\n"
    "--unplugged: the simulated gateway's cable is pulled at the wizard's first\n"
    "request, so the wizard's start-up ends with its \"Fatal Error 1\" box.\n"
    "--from-backup DIR: the simulated gateway is the one the backup folder DIR\n"
    "was taken of (a folder the wizard wrote before a write, or a plan): its\n"
    "identity, controllers, network, clock, cloud, Modbus settings and plant\n"
    "file. Backups keep no password: the simulated gateway's plant password\n"
    "(the network login's) is \"nivar-demo\". A folder that is not a backup\n"
    "ends the demo with the reason and status 1.\n"
    "--plan-dir DIR: where the plan goes (default\n"
    "$XDG_DATA_HOME/nivar-wizard/plans). Each time a write of the apply page\n"
    "ends at the simulated gateway (network settings or restart), and at the\n"
    "end when anything else was written, the demo writes the gateway's\n"
    "settings there as a backup folder (one per run) and prints where. On site,\n"
    "the apply page's \"Restore backup...\" writes that plan to the gateway.\n"
    "--version: print the program's version.\n";

/// What the command line asks for.
struct DemoArgs {
  bool network = false;
  bool unplugged = false;  // --unplugged
  std::string state_file;  // STATE.json
  std::string backup;      // --from-backup
  std::string plan_dir;    // --plan-dir
};

/// The command line read, or nullopt with the exit status in `status` (0
/// after --help or --version, 2 for a command line it does not take).
std::optional<DemoArgs> ParseArgs(const std::vector<std::string>& argv, int* status) {
  DemoArgs args;
  const std::size_t argc = argv.size();
  for (std::size_t i = 0; i < argc; ++i) {
    const std::string& arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--version") {
      std::cout << "nivar-demo " << nivar::kVersion << "\n";
      *status = 0;
      return std::nullopt;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << nivar::kDemoSystemNote;
      *status = 0;
      return std::nullopt;
    } else if (arg == "--network") {
      args.network = true;
    } else if (arg == "--unplugged") {
      args.unplugged = true;
    } else if (arg == "--from-backup" && has_value && args.backup.empty()) {
      args.backup = argv[++i];
    } else if (arg == "--plan-dir" && has_value && args.plan_dir.empty()) {
      args.plan_dir = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && args.state_file.empty()) {
      args.state_file = arg;
    } else {
      std::cerr << "nivar-demo: cannot use \"" << arg << "\" here\n" << kUsage;
      *status = 2;
      return std::nullopt;
    }
  }
  if (args.network && args.unplugged) {
    std::cerr << "nivar-demo: --unplugged is for the gateway on USB, not --network\n" << kUsage;
    *status = 2;
    return std::nullopt;
  }
  if (!args.backup.empty() && !args.state_file.empty()) {
    std::cerr << "nivar-demo: give either --from-backup or a state file, not both\n" << kUsage;
    *status = 2;
    return std::nullopt;
  }
  return args;
}

}  // namespace

namespace nivar::sim {
extern const std::string_view kDefaultState;
}

int RunNetwork(nivar::sim::GatewayModel& model, nivar::StopSignals& stop);

namespace {

// The simulated gateway the command line names; the reason in `err` when
// there is none.
std::optional<nivar::sim::GatewayModel> LoadGateway(const DemoArgs& args, std::string* err) {
  if (!args.state_file.empty()) return nivar::sim::GatewayModel::FromFile(args.state_file, err);
  if (args.backup.empty()) {
    return nivar::sim::GatewayModel::FromJson(nivar::Json::parse(nivar::sim::kDefaultState), err);
  }
  const std::string cannot =
      "cannot start the gateway from the backup folder " + args.backup + ": ";
  if (!nivar::sim::CheckBackupFolder(args.backup, err)) {
    *err = cannot + *err + ".";
    return std::nullopt;
  }
  const auto backup = nivar::ReadBackup(args.backup, err);
  if (!backup) {
    // The reader speaks of a restore; the reason is the same.
    const std::string restore = "The folder " + args.backup + " cannot be restored: ";
    if (err->rfind(restore, 0) == 0) *err = cannot + err->substr(restore.size());
    return std::nullopt;
  }
  auto desk = nivar::sim::StateFromBackup(*backup, err);
  if (!desk) {
    *err = cannot + *err + ".";
    return std::nullopt;
  }
  std::cout << "nivar-demo: the gateway of the backup " << args.backup << " ("
            << backup->identity.plant_name << ", " << backup->identity.serial_code << ", made "
            << backup->created << ")" << std::endl;
  for (const std::string& note : desk->notes) std::cout << "nivar-demo: " << note << std::endl;
  return nivar::sim::GatewayModel::FromJson(desk->state, err);
}

}  // namespace

int main(int argc, char** argv) {
  nivar::UseUtf8Console();
  int status = 0;
  const auto args = ParseArgs(nivar::ProgramArguments(argc, argv), &status);
  if (!args) return status;
  nivar::StopSignals stop;
  std::string err;
  std::optional<nivar::sim::GatewayModel> model = LoadGateway(*args, &err);
  if (!model) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  const std::filesystem::path plans =
      args->plan_dir.empty() ? nivar::PlansHome() : std::filesystem::path(args->plan_dir);
  nivar::sim::PlanKeeper keeper(
      *model, plans, [] { return std::time(nullptr); },
      [](const std::string& line) { std::cout << "nivar-demo: " << line << std::endl; });
  const int code =
      args->network ? RunNetwork(*model, stop) : nivar::RunUsbDemo(*model, args->unplugged, stop);
  // After the transports stopped: the gateway's last writes go into the
  // plan before the demo ends, however it ends.
  keeper.Finish();
  return code == 0 ? nivar::EndAsSignalled(stop) : code;
}

// The wizard without a USB port against the simulated gateway on the network.
int RunNetwork(nivar::sim::GatewayModel& model, nivar::StopSignals& stop) {
  std::string why, err;
  auto ui = nivar::CreateUiForNetwork(&why, &err);
  if (!ui) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  const bool announce = why.empty();

  nivar::sim::WsServer server(model);
  if (!server.Start("127.0.0.1", 0, &err)) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  const std::string name =
      "NIVAR-" + model.state()["plant"].value("unit_name", std::string("gateway"));
  nivar::sim::MdnsAnnouncer announcer(name, "127.0.0.1", server.port());
  if (announce && !announcer.Start(&err)) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  if (announce) {
    std::cout << "nivar-demo: gateway \"" << name << "\" at ws://" << server.host()
              << ", announced over mDNS in the demo's own network namespace" << std::endl;
  } else {
    std::cout << "nivar-demo: " << why << "; the gateway is not announced. Its address "
              << server.host() << " is typed in the selection page's address field: press Next."
              << std::endl;
  }

  nivar::App::Options options;
  options.enumerate = [] { return std::vector<nivar::SerialPortInfo>{}; };
  // Outside a namespace of its own the browse would query the PC's network.
  options.browse_network = announce;
  {
    nivar::App app(*ui, options);
    stop.Attach([&app] { app.EndOnSignal(); });
    if (app.Start()) {
      if (!announce) nivar::SetEntryText(*ui, app.pS->address_entry(), server.host());
      ui->MainLoop();
    }
    stop.Detach();
  }
  announcer.Stop();
  server.Stop();
  ui.reset();
  return 0;
}
