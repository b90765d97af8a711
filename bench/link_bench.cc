// The link's hot paths: one USB exchange against the simulated gateway on a
// pty (the exchange's own pauses are 20 ms; the goal is a median of at most
// 25 ms), decoding a 250-controller list (goal: under 1 ms), and the writer.

#include <benchmark/benchmark.h>

#include "link/controllers.h"
#include "link/link.h"
#include "link/protocol.h"
#include "sim/pty_server.h"

namespace nivar {
namespace {

sim::GatewayModel LoadModel(const char* file) {
  std::string err;
  auto model = sim::GatewayModel::FromFile(std::string(NIVAR_SOURCE_DIR "/sim/examples/") + file, &err);
  if (!model) throw std::runtime_error(err);
  return std::move(*model);
}

void BM_UsbExchange(benchmark::State& state) {
  auto model = LoadModel("small.json");
  sim::PtyServer server(model);
  std::string err;
  if (!server.Start(&err)) return state.SkipWithError(err.c_str());
  Link link;
  const std::string path = server.pty_path();
  link.ser.InitSerial([&] {
    return std::vector<SerialPortInfo>{{path, "", "USB VID:PID=0483:5740"}};
  });
  for (auto _ : state) benchmark::DoNotOptimize(link.WriteCmd(kCmd19));
}
BENCHMARK(BM_UsbExchange)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();

void BM_JsonDecodeChunk250(benchmark::State& state) {
  auto model = LoadModel("large.json");
  const std::string reply = model.Handle(kCmd11) + "\n";
  std::size_t n = 0;
  for (auto _ : state) {
    auto list = JsonDecodeChunk(reply);
    n = list->records.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["controllers"] = static_cast<double>(n);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_JsonDecodeChunk250)->Unit(benchmark::kMicrosecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_WriteWireChunk(benchmark::State& state) {
  // A full command-38 chunk: 600 bytes of data as Base64.
  const Json msg = Cmd38(7, 3, "Profile", "Caldaia caffè.xlsx", 12, std::string(800, 'Q'),
                         std::string(43, 'k') + "=");
  for (auto _ : state) benchmark::DoNotOptimize(WriteWire(msg));
}
BENCHMARK(BM_WriteWireChunk);

void BM_WriteWireControllerUpdate(benchmark::State& state) {
  auto model = LoadModel("large.json");
  auto list = JsonDecodeChunk(model.Handle(kCmd11));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteWire(UpdateDevice(*list, i, 0, 0)));
    i = (i + 1) % list->records.size();
  }
}
BENCHMARK(BM_WriteWireControllerUpdate);

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
