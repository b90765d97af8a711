// What a backup costs before the first write of a 250-controller plant
// (sim/examples/large.json): Backup::Create with the start-up replies as the
// simulated gateway gives them and a 64 KiB plant file, synced to the
// machine's disk (a folder under the system's temporary folder, which here
// is the disk, not memory). Wall time, since most of it is the disk's.
// Also the masking alone, and the appends of a 250-controller write, each
// of which rewrites sent.jsonl whole and syncs it.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "protocol/controllers.h"
#include "protocol/wire.h"
#include "record/backup.h"
#include "record/mask.h"
#include "sim/gateway_model.h"

namespace nivar {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPlantFileBytes = 64 * 1024;
constexpr std::time_t kNow = 1797362084;

ReplyTexts LargePlantReplies() {
  std::string err;
  auto model =
      sim::GatewayModel::FromFile(std::string(NIVAR_SOURCE_DIR) + "/sim/examples/large.json", &err);
  if (!model) std::abort();
  ReplyTexts replies;
  for (int cmd : {10, 19, 11, 21, 13, 26, 30, 36})
    replies[cmd] = model->Handle(R"({"cmd":)" + std::to_string(cmd) + "}");
  return replies;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = (fs::temp_directory_path() / "record-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const BackupIdentity kIdentity{"Large plant", "NV-GW-000250", "00:1A:2B:3C:4D:5E",
                               "usb",         "/dev/ttyACM0", "bench"};

void BM_BackupCreate250(benchmark::State& state) {
  const auto replies = LargePlantReplies();
  const std::string plant_file(kPlantFileBytes, 'p');
  std::size_t bytes = plant_file.size();
  for (const auto& [cmd, text] : replies) bytes += text.size();
  ScratchFolder scratch;
  for (auto _ : state) {
    std::string err;
    auto backup = Backup::Create(scratch.path(), kIdentity, replies, plant_file, kNow, &err);
    if (!backup) state.SkipWithError(err.c_str());
    state.PauseTiming();
    if (backup) fs::remove_all(backup->folder());
    state.ResumeTiming();
  }
  state.counters["backup_KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_BackupCreate250)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MaskStartupReplies250(benchmark::State& state) {
  const auto replies = LargePlantReplies();
  std::size_t bytes = 0;
  for (auto _ : state)
    for (const auto& [cmd, text] : replies) {
      const auto masked = MaskSecrets(text);
      bytes += masked.size();
      benchmark::DoNotOptimize(masked.data());
    }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_MaskStartupReplies250)->Unit(benchmark::kMicrosecond);

// The sent.jsonl side of a whole 250-controller write: one command 12 per
// controller, each appended as it goes out.
void BM_AppendSent250(benchmark::State& state) {
  const auto replies = LargePlantReplies();
  const auto list = JsonDecodeChunk(replies.at(11), nullptr, nullptr);
  if (!list) std::abort();
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < list->records.size(); ++i)
    messages.push_back(WriteWire(UpdateDevice(*list, i, 0, 0)));
  ScratchFolder scratch;
  std::chrono::steady_clock::duration appending{};
  for (auto _ : state) {
    state.PauseTiming();
    std::string err;
    auto backup = Backup::Create(scratch.path(), kIdentity, replies, "", kNow, &err);
    if (!backup) std::abort();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& m : messages)
      if (!backup->AppendSent(m, &err)) state.SkipWithError(err.c_str());
    appending += std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    fs::remove_all(backup->folder());
    state.ResumeTiming();
  }
  state.counters["messages"] = static_cast<double>(messages.size());
  state.counters["per_message_ms"] = std::chrono::duration<double, std::milli>(appending).count() /
                                     static_cast<double>(messages.size() * state.iterations());
}
BENCHMARK(BM_AppendSent250)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
