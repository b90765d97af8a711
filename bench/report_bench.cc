// The commissioning report for a 250-controller plant, as the apply page makes
// it after a write: the HTML page and the JSON text, written into the backup
// folder on the UI thread. Goal: both together well under the 100 ms in which
// a window still feels responsive (reported per run, with the sizes written).

#include <benchmark/benchmark.h>

#include <string>

#include "report/report.h"
#include "report_fixture.h"

namespace nivar {
namespace {

void BM_ReportHtmlAndJson(benchmark::State& state) {
  const ReportData data = test::LargeReport(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string html = ReportHtml(data);
    std::string json = ReportJson(data).dump(2);
    bytes = html.size() + json.size();
    benchmark::DoNotOptimize(html.data());
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["html_and_json_kB"] = static_cast<double>(bytes) / 1000.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReportHtmlAndJson)->Arg(250)->Unit(benchmark::kMillisecond);

void BM_ReportHtml(benchmark::State& state) {
  const ReportData data = test::LargeReport(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string html = ReportHtml(data);
    benchmark::DoNotOptimize(html.data());
  }
}
BENCHMARK(BM_ReportHtml)->Arg(250)->Unit(benchmark::kMillisecond);

void BM_ReportJson(benchmark::State& state) {
  const ReportData data = test::LargeReport(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string json = ReportJson(data).dump(2);
    benchmark::DoNotOptimize(json.data());
  }
}
BENCHMARK(BM_ReportJson)->Arg(250)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
