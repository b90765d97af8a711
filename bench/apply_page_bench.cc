// The apply page's write with the 250-controller plant (sim/examples/large.json):
//
// - BM_UiRoundTripDuringWrite250: the whole wizard on the simulated gateway's
//   USB line at 115200 baud, writing every controller. While the write runs,
//   a thread posts work to the UI thread every 5 ms and the UI thread runs an
//   `after 0` every 5 ms; the counters are how long each waited to run
//   (goal: the window never waits for an exchange, so well under the
//   ~30 ms one command 12 takes on the line).
// - BM_BackupUsbAtLineRate / BM_BackupNetwork: the time the backup adds
//   before the first write (the plant file read with command 35, the folder
//   written and synced), next to the command-35 exchange alone.
//
// Needs a display for the first: xvfb-run -a build/bench/apply_page_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/app.h"
#include "link/link.h"
#include "link/snapshot.h"
#include "link/usb_link.h"
#include "link/ws_link.h"
#include "pages/host.h"
#include "pages/page6.h"
#include "pages/session_record.h"
#include "pages/write_backup.h"
#include "protocol/startup_reads.h"
#include "protocol/wire.h"
#include "sim/gateway_model.h"
#include "sim/private_network.h"
#include "sim/pty_server.h"
#include "sim/ws_server.h"
#include "tk/ui.h"

namespace nivar {
namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kLineRate = 115200;
constexpr auto kProbeEvery = std::chrono::milliseconds(5);

sim::GatewayModel LargePlant() {
  std::string err;
  auto model = sim::GatewayModel::FromFile(NIVAR_SOURCE_DIR "/sim/examples/large.json", &err);
  if (!model) throw std::runtime_error(err);
  return std::move(*model);
}

/// A folder of the benchmark's own, removed afterwards.
struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nivar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// Median, 99th percentile and maximum of `samples`, in ms.
void Report(benchmark::State& state, const char* name, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  state.counters[std::string(name) + "_median_ms"] = at(0.5);
  state.counters[std::string(name) + "_p99_ms"] = at(0.99);
  state.counters[std::string(name) + "_max_ms"] = samples.back();
  state.counters[std::string(name) + "_samples"] = static_cast<double>(samples.size());
}

void BM_UiRoundTripDuringWrite250(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("DISPLAY is not set; run xvfb-run");
  sim::GatewayModel model = LargePlant();
  sim::PtyServer server(model);
  std::string err;
  if (!server.Start(&err)) return state.SkipWithError(err.c_str());
  auto ui = tk::Ui::Create(&err);
  if (!ui) return state.SkipWithError(err.c_str());
  // Boxes answer at once; the write's own windows are pressed below.
  ui->EvalLiteral("proc ::tk_messageBox {args} { return ok }");
  TempFolder data;

  std::vector<double> posted, after0;
  double write_ms = 0;
  {
    App::Options options;
    const std::string pty = server.pty_path();
    options.enumerate = [pty] {
      return std::vector<SerialPortInfo>{{pty, "gateway", "USB VID:PID=0483:5740"}};
    };
    options.backups_root = data.path / "backups";
    options.browse_network = false;
    options.console = [](const std::string&) {};
    options.sleep = [](std::chrono::milliseconds) {};
    App app(*ui, options);
    if (!app.Start()) return state.SkipWithError("the wizard did not start");
    for (int i = 0; i < 5; ++i) app.nextb();
    if (app.visible != 6) return state.SkipWithError("the apply page was not reached");
    server.SetLineRate(kLineRate);

    // The UI thread's own timer: `after 0` scheduled, then run.
    Clock::time_point scheduled;
    std::string probe, schedule;
    probe = ui->NewCommand([&](const tk::Ui::Words&) {
      after0.push_back(Ms(Clock::now() - scheduled));
      ui->Call({"after", std::to_string(kProbeEvery.count()), schedule});
    });
    schedule = ui->NewCommand([&](const tk::Ui::Words&) {
      scheduled = Clock::now();
      ui->Call({"after", "0", probe});
    });

    for (auto _ : state) {
      ui->Call({app.p6->configure_button(), "invoke"});
      const Clock::time_point start = Clock::now();
      ui->Call({app.p6->preview_window() + ".buttons.write", "invoke"});
      // Another thread's work, posted and run.
      std::atomic<bool> running{true};
      std::thread poster([&] {
        while (running) {
          const Clock::time_point sent = Clock::now();
          ui->Post([&, sent] { posted.push_back(Ms(Clock::now() - sent)); });
          std::this_thread::sleep_for(kProbeEvery);
        }
      });
      ui->Call({schedule});
      // The event loop, as the wizard runs it, until the read-back's result
      // (the last step before the restart) is up.
      while (ui->MainWindowExists() &&
             ui->Call({"winfo", "exists", app.p6->readback_window()}) != "1")
        ui->DoOneEvent(true);
      write_ms = Ms(Clock::now() - start);
      running = false;
      poster.join();
    }
    ui->Shutdown();
  }
  Report(state, "posted", posted);
  Report(state, "after0", after0);
  state.counters["write_ms"] = write_ms;
  server.Stop();
}
BENCHMARK(BM_UiRoundTripDuringWrite250)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// --- The backup before the first write ----------------------------------------

/// A PageHost for BackupGateway alone: its exchanges go over `link`.
class LinkHost : public PageHost {
 public:
  LinkHost(Link& link, std::filesystem::path root) : link_(link), session_(std::move(root)) {}

  tk::Ui& ui() override { throw std::logic_error("no window here"); }
  const std::string& main_frame() const override { return frame_; }
  std::string WriteCmd(std::string_view message) override { return link_.WriteCmd(message); }
  std::string ReadControllerList() override { return link_.WriteCmd(kCmd11); }
  bool usb() const override { return link_.kind() == LinkKind::kUsb; }
  DeviceSnapshot& snap() override { return snap_; }
  void SetNext(bool) override {}
  void SetPrev(bool) override {}
  std::time_t Now() const override { return std::time(nullptr); }
  const PagePeriods& periods() const override { return periods_; }
  void Console(const std::string&) override {}
  [[noreturn]] void CloseForAction(const std::string&) override { throw tk::Closing{}; }
  [[noreturn]] void CloseForError(const std::string&) override { throw tk::Closing{}; }
  bool closing() const override { return false; }
  SessionRecord& session() override { return session_; }
  std::string link_address() const override { return "bench"; }

  /// The initial reads as the USB way makes them at connection, one
  /// message each.
  void ReadSnapshot() {
    for (const StartupRead& read : kUsbStartupReads) snap_.*read.reply = WriteCmd(read.message);
    ReadDevice(snap_, [](const std::string& m) { throw std::runtime_error(m); });
  }

 private:
  Link& link_;
  SessionRecord session_;
  const std::string frame_ = ".f";
  DeviceSnapshot snap_;
  PagePeriods periods_;
};

/// Times BackupGateway against `host`, and the command-35 exchange alone.
void TimeBackup(benchmark::State& state, LinkHost& host) {
  host.ReadSnapshot();
  std::vector<double> exchange;
  for (auto _ : state) {
    BackupFailure failure;
    if (!BackupGateway(JobExchangeOf(host), kWizardFatalPolicy, BackupSourceOf(host, {}), &failure))
      return state.SkipWithError(BackupFailureText(failure).c_str());
    state.PauseTiming();
    const Clock::time_point t = Clock::now();
    const std::string reply = host.WriteCmd(kCmd35);
    exchange.push_back(Ms(Clock::now() - t));
    state.counters["plant_file_reply_bytes"] = static_cast<double>(reply.size());
    state.ResumeTiming();
  }
  Report(state, "cmd35_alone", exchange);
}

void BM_BackupUsbAtLineRate(benchmark::State& state) {
  sim::GatewayModel model = LargePlant();
  sim::PtyServer server(model);
  std::string err;
  if (!server.Start(&err)) return state.SkipWithError(err.c_str());
  UsbLink link;
  const std::string pty = server.pty_path();
  if (!link.InitSerial([pty] {
        return std::vector<SerialPortInfo>{{pty, "gateway", "USB VID:PID=0483:5740"}};
      }))
    return state.SkipWithError("cannot open the simulated gateway's pty");
  TempFolder data;
  LinkHost host(link, data.path / "backups");
  server.SetLineRate(kLineRate);
  TimeBackup(state, host);
  server.Stop();
}
BENCHMARK(BM_BackupUsbAtLineRate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BackupNetwork(benchmark::State& state) {
  if (auto why = sim::EnterPrivateNetwork(); !why.empty()) return state.SkipWithError(why.c_str());
  sim::GatewayModel model = LargePlant();
  sim::WsServer server(model);
  std::string err;
  if (!server.Start("127.0.0.1", 0, &err)) return state.SkipWithError(err.c_str());
  const Json plant = model.state()["plant"];
  WsLink link;
  DeviceSnapshot login;
  link.WsDeviceDiscover(WsEndpoint(server.host()), plant["plant_name"].get<std::string>(),
                        plant["plant_password"].get<std::string>(), login);
  if (login.Jcmd19Ln.empty()) return state.SkipWithError("login refused");
  TempFolder data;
  LinkHost host(link, data.path / "backups");
  TimeBackup(state, host);
  server.Stop();
}
BENCHMARK(BM_BackupNetwork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
