// The network way's hot paths, against the simulated gateway inside a
// network namespace of the benchmark's own: one WsWrite round trip on
// loopback (goal: a median under 2 ms), the 250-controller list read over
// WebSocket, and the time from a gateway's first announcement to its entry
// reaching the selection page's callback (goal: under 1 s).

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "link/browse.h"
#include "link/snapshot.h"
#include "link/ws_link.h"
#include "protocol/protocol.h"
#include "sim/gateway_model.h"
#include "sim/mdns_announcer.h"
#include "sim/private_network.h"
#include "sim/ws_server.h"

namespace nivar {
namespace {

sim::GatewayModel LoadModel(const char* file) {
  std::string err;
  auto model =
      sim::GatewayModel::FromFile(std::string(NIVAR_SOURCE_DIR "/sim/examples/") + file, &err);
  if (!model) throw std::runtime_error(err);
  return std::move(*model);
}

// Runs `body` with a logged-in link to a simulated gateway holding `file`.
template <class Body>
void WithGateway(benchmark::State& state, const char* file, const char* name, const char* password,
                 Body body) {
  if (auto why = sim::EnterPrivateNetwork(); !why.empty()) return state.SkipWithError(why.c_str());
  auto model = LoadModel(file);
  sim::WsServer server(model);
  std::string err;
  if (!server.Start("127.0.0.1", 0, &err)) return state.SkipWithError(err.c_str());
  WsLink link;
  DeviceSnapshot snap;
  link.WsDeviceDiscover(WsEndpoint(server.host()), name, password, snap);
  if (snap.Jcmd19Ln.empty()) return state.SkipWithError("login refused");
  body(link);
}

void BM_WsWriteRoundTrip(benchmark::State& state) {
  WithGateway(state, "small.json", "Café Central", "nivar123", [&](WsLink& link) {
    for (auto _ : state) benchmark::DoNotOptimize(link.WsWrite(kCmd19));
  });
}
BENCHMARK(BM_WsWriteRoundTrip)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_WsControllerList250(benchmark::State& state) {
  WithGateway(state, "large.json", "Hotel Grand", "large", [&](WsLink& link) {
    for (auto _ : state) benchmark::DoNotOptimize(link.WsReadCmd11Asinc());
  });
}
BENCHMARK(BM_WsControllerList250)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// A browse is running when the gateway comes up; the time runs from its
// first announcement to its entry reaching the callback.
void BM_AnnouncementToEntry(benchmark::State& state) {
  if (auto why = sim::EnterPrivateNetwork(); !why.empty()) return state.SkipWithError(why.c_str());
  std::mutex mu;
  std::condition_variable cv;
  std::string found;
  GatewayBrowser browser([&](const std::string& name, const std::string&) {
    std::lock_guard lock(mu);
    found = name;
    cv.notify_all();
  });
  std::string err;
  if (!browser.Start(&err)) return state.SkipWithError(err.c_str());

  int gateway = 0;
  for (auto _ : state) {
    const std::string instance = "NIVAR-bench-" + std::to_string(++gateway);
    sim::MdnsAnnouncer announcer(instance, "127.0.0.1", 80);
    const auto start = std::chrono::steady_clock::now();
    if (!announcer.Start(&err)) return state.SkipWithError(err.c_str());
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return found == instance; }))
      return state.SkipWithError("the gateway was not found within 10 s");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_AnnouncementToEntry)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
