// Compiling a large profile workbook into both tables, as the Load button
// does: 4000 variables over all four sections, 300 data-logger entries, and a
// Language sheet of 250 rows in 10 languages, once as .xlsx and once as .ods.
// Goal: a median of at most 50 ms per compile of both tables, and a peak
// resident memory under 64 MB (reported as max_rss_MB).
//
// The workbooks are written at start-up by the fixture script with Debian's
// own Python (openpyxl and odfpy), into a temporary folder removed at exit.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "profile/profile_table.h"

namespace nivar {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr double kKiBPerMiB = 1024.0;

/// The generated workbooks, made once.
class BenchWorkbooks {
 public:
  static const BenchWorkbooks& Get() {
    static const BenchWorkbooks instance;
    return instance;
  }

  std::string path(const char* ext) const { return (dir_ / ("bench" + std::string(ext))).string(); }
  const std::string& error() const { return error_; }

 private:
  BenchWorkbooks() {
    char tmpl[] = "/tmp/nivar-profile-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
      error_ = "cannot create a temporary folder";
      return;
    }
    dir_ = tmpl;
    const std::string cmd = std::string(kPython) + " " + NIVAR_SOURCE_DIR +
                            "/tests/profile/fixtures/make_fixtures.py --bench " + dir_.string();
    if (std::system(cmd.c_str()) != 0) error_ = "the workbook generator failed: " + cmd;
  }
  ~BenchWorkbooks() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir_;
  std::string error_;
};

double MaxRssMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / kKiBPerMiB;  // ru_maxrss is in KiB on Linux
}

void BM_CompileBothTables(benchmark::State& state, const char* ext) {
  const auto& books = BenchWorkbooks::Get();
  if (!books.error().empty()) return state.SkipWithError(books.error().c_str());
  const std::string path = books.path(ext);
  std::size_t bytes = 0;
  for (auto _ : state) {
    LoadMyProfile compiler;
    Bytes profile;
    Bytes language;
    std::string message;
    if (!compiler.Compile(path, &profile, &message) ||
        !compiler.CompileLanguage(&language, &message)) {
      state.SkipWithError(message.c_str());
      break;
    }
    bytes = profile.size() + language.size();
    benchmark::DoNotOptimize(profile.data());
    benchmark::DoNotOptimize(language.data());
  }
  state.counters["table_bytes"] = static_cast<double>(bytes);
  state.counters["max_rss_MB"] = MaxRssMiB();
}
BENCHMARK_CAPTURE(BM_CompileBothTables, xlsx, ".xlsx")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_CompileBothTables, ods, ".ods")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
