// What the apply page computes around a write of the 250-controller plant
// (sim/examples/large.json), with no window: the gateway's state from its
// start-up replies, the preview of an untouched write with the checks
// across pages, the checks alone, and the comparison of the read-back with
// what was written. Each runs on the UI thread between a click and the
// window it opens, so each should stay well under a frame (16 ms).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apply/checks.h"
#include "apply/gateway_state.h"
#include "apply/preview.h"
#include "apply/readback.h"
#include "apply/restore_sequence.h"
#include "protocol/wire.h"
#include "sim/gateway_model.h"

namespace nivar {
namespace {

struct LargePlant {
  std::map<int, std::string> startup;
  GatewayState before;
  std::vector<Json> sequence;  // what the apply page sends with nothing typed
  std::vector<Json> written;
  std::string r11, r21, r36;  // the read-back after the write
};

const LargePlant& Large() {
  static const LargePlant plant = [] {
    LargePlant p;
    std::string err;
    auto model = sim::GatewayModel::FromFile(NIVAR_SOURCE_DIR "/sim/examples/large.json", &err);
    if (!model) {
      std::cerr << err << "\n";
      std::exit(1);
    }
    for (const auto& [cmd, request] :
         {std::pair{11, kCmd11}, {21, kCmd21}, {13, kCmd13}, {36, kCmd36}})
      p.startup[cmd] = model->Handle(request);
    auto sequence = MakeRestoreSequence(p.startup, 1700000000, &err);
    if (!sequence) {
      std::cerr << err << "\n";
      std::exit(1);
    }
    p.before = sequence->backup;
    p.sequence = sequence->messages;
    // The write up to the restart, then the read-back.
    for (const Json& m : p.sequence) {
      if (m["cmd"] == 31) break;
      model->Handle(WriteWire(m));
      p.written.push_back(m);
    }
    p.r11 = model->Handle(kCmd11);
    p.r21 = model->Handle(kCmd21);
    p.r36 = model->Handle(kCmd36);
    return p;
  }();
  return plant;
}

void BM_StateFromReplies(benchmark::State& state) {
  const LargePlant& p = Large();
  for (auto _ : state) {
    std::string err;
    auto s = StateFromReplies(p.startup, &err);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StateFromReplies)->Unit(benchmark::kMillisecond);

void BM_PreviewWithChecks(benchmark::State& state) {
  const LargePlant& p = Large();
  for (auto _ : state) {
    Preview preview = MakePreview(p.before, p.sequence, false);
    benchmark::DoNotOptimize(preview);
  }
  state.counters["controllers"] = static_cast<double>(p.before.controllers.size());
  state.counters["warnings"] =
      static_cast<double>(MakePreview(p.before, p.sequence, false).warnings.size());
}
BENCHMARK(BM_PreviewWithChecks)->Unit(benchmark::kMillisecond);

void BM_CrossChecks(benchmark::State& state) {
  const LargePlant& p = Large();
  for (auto _ : state) {
    auto warnings = CrossChecks(p.before, p.sequence);
    benchmark::DoNotOptimize(warnings);
  }
}
BENCHMARK(BM_CrossChecks)->Unit(benchmark::kMillisecond);

void BM_CompareReadBack(benchmark::State& state) {
  const LargePlant& p = Large();
  for (auto _ : state) {
    ReadBackResult r = CompareReadBack(p.written, p.r11, p.r21, p.r36);
    benchmark::DoNotOptimize(r);
  }
  state.counters["reply_bytes"] = static_cast<double>(p.r11.size() + p.r21.size() + p.r36.size());
}
BENCHMARK(BM_CompareReadBack)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
