// nivarctl backup --all of 20 simulated gateways on the LAN (inside a
// network namespace of the benchmark's own), one gateway at a time against
// the default bound of four at once. Each gateway takes 10 ms to answer a
// message, as a real one's processor does; the LAN search ends as soon as
// all 20 have answered it.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "ctl/run.h"
#include "sim/gateway_model.h"
#include "sim/mdns_announcer.h"
#include "sim/private_network.h"
#include "sim/ws_server.h"

namespace nivar {
namespace {

constexpr int kGateways = 20;

struct Lan {
  std::vector<std::unique_ptr<sim::GatewayModel>> models;
  std::vector<std::unique_ptr<sim::WsServer>> servers;
  std::vector<std::unique_ptr<sim::MdnsAnnouncer>> announcers;

  ~Lan() {
    for (auto& a : announcers) a->Stop();
    for (auto& s : servers) s->Stop();
  }

  std::string Start() {
    std::string err;
    for (int i = 0; i < kGateways; ++i) {
      auto model = sim::GatewayModel::FromFile(NIVAR_SOURCE_DIR "/sim/examples/small.json", &err);
      if (!model) return err;
      models.push_back(std::make_unique<sim::GatewayModel>(std::move(*model)));
      servers.push_back(std::make_unique<sim::WsServer>(*models.back()));
      if (!servers.back()->Start("127.0.0.1", 0, &err)) return err;
      sim::WsFaults slow;
      slow.delay = std::chrono::milliseconds(10);
      servers.back()->SetFaults(slow);
      announcers.push_back(std::make_unique<sim::MdnsAnnouncer>(
          "NIVAR-Bench" + std::to_string(i), "127.0.0.1", servers.back()->port()));
      if (!announcers.back()->Start(&err)) return err;
    }
    return "";
  }
};

void BM_BackupAll20(benchmark::State& state) {
  if (auto why = sim::EnterPrivateNetwork(); !why.empty()) return state.SkipWithError(why.c_str());
  Lan lan;
  if (auto why = lan.Start(); !why.empty()) return state.SkipWithError(why.c_str());
  std::string folder = (std::filesystem::temp_directory_path() / "ctl-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return state.SkipWithError("no temporary folder");

  std::vector<std::string> args = {"backup", "--all", "--expect", std::to_string(kGateways),
                                   "--wait", "60",    "-o",       folder};
  if (state.range(0) > 0) {
    args.push_back("--jobs");
    args.push_back(std::to_string(state.range(0)));
  }
  for (auto _ : state) {
    std::ostringstream out, err;
    const ctl::ConnectSettings connect;
    ctl::Io io{out, err, nullptr, nullptr, connect, folder};
    io.env = [](const std::string& name) -> std::optional<std::string> {
      if (name == ctl::kEnvPlantName) return "Café Central";
      if (name == ctl::kEnvPlantPassword) return "nivar123";
      return std::nullopt;
    };
    if (ctl::RunCtl(args, io) != ctl::kExitOk) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    state.PauseTiming();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      std::filesystem::remove_all(e.path(), ec);
    state.ResumeTiming();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
// 1: --jobs 1; 0: the default bound.
BENCHMARK(BM_BackupAll20)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
