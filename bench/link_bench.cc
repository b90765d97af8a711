// The link's hot paths: one USB exchange against the simulated gateway on a
// pty (the exchange's own pauses are 20 ms; the goal is a median of at most
// 25 ms), the 250-controller list read at a real gateway's 115200 baud
// against its wire floor, decoding that list (goal: under 1 ms), and the
// writer.

#include <benchmark/benchmark.h>

#include <chrono>

#include "link/usb_link.h"
#include "protocol/controllers.h"
#include "protocol/protocol.h"
#include "sim/pty_server.h"

namespace nivar {
namespace {

sim::GatewayModel LoadModel(const char* file) {
  std::string err;
  auto model =
      sim::GatewayModel::FromFile(std::string(NIVAR_SOURCE_DIR "/sim/examples/") + file, &err);
  if (!model) throw std::runtime_error(err);
  return std::move(*model);
}

void BM_UsbExchange(benchmark::State& state) {
  auto model = LoadModel("small.json");
  sim::PtyServer server(model);
  std::string err;
  if (!server.Start(&err)) return state.SkipWithError(err.c_str());
  UsbLink link;
  const std::string path = server.pty_path();
  link.InitSerial([&] { return std::vector<SerialPortInfo>{{path, "", "USB VID:PID=0483:5740"}}; });
  for (auto _ : state) benchmark::DoNotOptimize(link.WriteCmd(kCmd19));
}
BENCHMARK(BM_UsbExchange)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The list read whole at line rate. Its floor is the time its bytes (echo
// line and reply line) take on the wire at 10 bits a byte; the exchange adds
// its two 10 ms pauses and the pty's latency. Goal: within 2 % of the floor
// plus those pauses.
void BM_UsbReadLargeListAtLineRate(benchmark::State& state) {
  constexpr unsigned kBaud = 115200;
  constexpr double kBitsPerByte = 10;
  auto model = LoadModel("large.json");
  sim::PtyServer server(model);
  std::string err;
  if (!server.Start(&err)) return state.SkipWithError(err.c_str());
  server.SetLineRate(kBaud);
  UsbLink link;
  const std::string path = server.pty_path();
  link.InitSerial([&] { return std::vector<SerialPortInfo>{{path, "", "USB VID:PID=0483:5740"}}; });
  const std::string request = FrameRequest(kCmd11);
  std::size_t bytes = 0, controllers = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = link.WriteCmd(kCmd11);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The echo is the request line without its CR, plus LF.
    bytes = request.size() + reply.size();
    state.PauseTiming();
    auto list = JsonDecodeChunk(reply);
    controllers = list ? list->records.size() : 0;
    state.ResumeTiming();
  }
  const double floor = static_cast<double>(bytes) * kBitsPerByte / kBaud;
  const double read = seconds / static_cast<double>(state.iterations());
  state.counters["wire_bytes"] = static_cast<double>(bytes);
  state.counters["controllers"] = static_cast<double>(controllers);
  state.counters["floor_s"] = floor;
  state.counters["read_s"] = read;
  state.counters["read_over_floor"] = read / floor;
}
BENCHMARK(BM_UsbReadLargeListAtLineRate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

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
BENCHMARK(BM_JsonDecodeChunk250)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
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
