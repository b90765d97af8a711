// The controllers page with the 250-controller plant (sim/examples/large.json):
// the first refresh, which makes every widget set, and a steady refresh, which
// only sets texts and colours (goals: under 300 ms and under 20 ms), and a
// scroll through the Com 1 group's 100 controllers, and what the draft's tick
// costs the UI thread when it reads every controller's fields. Then a
// profile upload of a 12 kB language table over the simulated gateway's USB
// line at 115200 baud, against its wire floor plus the link's own pauses, and
// the window's round trip while that upload's chunks are on the line and
// while the poll's first read of the 250 controllers is (goal: under 50 ms
// at worst).
//
// Needs a display: xvfb-run -a build/bench/controllers_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "link/link.h"
#include "link/snapshot.h"
#include "link/usb_link.h"
#include "pages/draft_pages.h"
#include "pages/host.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "profile/chunked_transfer.h"
#include "protocol/wire.h"
#include "sim/gateway_model.h"
#include "sim/pty_server.h"
#include "tk/ui.h"

namespace nivar {
namespace {

/// A PageHost whose exchanges go over a real USB link (a pty) when one is
/// open, and to the gateway model in-process otherwise.
class BenchHost : public PageHost {
 public:
  BenchHost(tk::Ui& ui, sim::GatewayModel& model) : ui_(ui), model_(model) {}

  tk::Ui& ui() override { return ui_; }
  const std::string& main_frame() const override { return frame_; }
  std::string WriteCmd(std::string_view message) override {
    if (link_.is_open()) return link_.WriteCmd(message);
    return model_.Handle(message);
  }
  std::string ReadControllerList() override {
    std::string reply = link_.is_open() ? link_.ReadControllerList() : WriteCmd(kCmd11);
    ++lists_read_;
    return reply;
  }
  bool usb() const override { return link_.is_open(); }
  DeviceSnapshot& snap() override { return snap_; }
  void SetNext(bool) override {}
  void SetPrev(bool) override {}
  std::time_t Now() const override { return std::time(nullptr); }
  const PagePeriods& periods() const override { return periods_; }
  void Console(const std::string&) override {}
  [[noreturn]] void CloseForAction(const std::string&) override { throw tk::Closing{}; }
  [[noreturn]] void CloseForError(const std::string&) override { throw tk::Closing{}; }
  bool closing() const override { return false; }
  // The page measured here writes no backup; the folder is never made.
  SessionRecord& session() override { return session_; }
  std::string link_address() const override { return link_.port_name(); }

  UsbLink& link() { return link_; }
  /// Controller lists read to the end so far (any thread).
  int lists_read() const { return lists_read_; }

 private:
  tk::Ui& ui_;
  sim::GatewayModel& model_;
  SessionRecord session_{std::filesystem::temp_directory_path() / "nivar-bench-backups"};
  const std::string frame_ = ".f";
  DeviceSnapshot snap_;
  PagePeriods periods_;
  UsbLink link_;
  std::atomic<int> lists_read_{0};
};

/// Tk with the main frame, the large plant's model and a host whose
/// controller list is the plant's.
struct Plant {
  Plant() {
    std::string err;
    auto file = sim::GatewayModel::FromFile(NIVAR_SOURCE_DIR "/sim/examples/large.json", &err);
    if (!file) throw std::runtime_error(err);
    model = std::make_unique<sim::GatewayModel>(std::move(*file));
    ui = tk::Ui::Create(&err);
    if (!ui) throw std::runtime_error(err);
    ui->Call({"ttk::style", "theme", "use", "alt"});
    ui->Call({"ttk::frame", ".f"});
    ui->Call({"grid", ".f"});
    ui->SetVar("mutex", "0");
    host = std::make_unique<BenchHost>(*ui, *model);
    auto list = JsonDecodeChunk(model->Handle(kCmd11));
    if (!list) throw std::runtime_error("the large plant's controller list does not decode");
    host->snap().Jcmd11Full.set(std::move(*list));
  }
  ~Plant() {
    page.reset();
    host.reset();
    if (ui->MainWindowExists()) ui->Shutdown();
  }

  std::unique_ptr<sim::GatewayModel> model;
  std::unique_ptr<tk::Ui> ui;
  std::unique_ptr<BenchHost> host;
  std::unique_ptr<Page3> page;
};

bool HaveDisplay(benchmark::State& state) {
  if (std::getenv("DISPLAY")) return true;
  state.SkipWithError("DISPLAY is not set; run under xvfb-run");
  return false;
}

std::size_t CountSets(Page3& page) {
  std::size_t n = 0;
  for (std::size_t g = 0; g < kPortGroups; ++g) n += page.statusdev(g).size();
  return n;
}

void BM_FirstRefresh250(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  Plant plant;
  plant.page = std::make_unique<Page3>(*plant.host);
  for (auto _ : state) {
    plant.page->UpdateData();
    state.PauseTiming();
    if (CountSets(*plant.page) != 250) state.SkipWithError("not 250 widget sets");
    plant.page->Clean();
    plant.ui->Update();
    state.ResumeTiming();
  }
  state.SetLabel("makes 250 widget sets");
}
BENCHMARK(BM_FirstRefresh250)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SteadyRefresh250(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  Plant plant;
  plant.page = std::make_unique<Page3>(*plant.host);
  plant.page->UpdateData();
  // Each refresh shows a freshly read list, with the packet counters moved
  // on, as the poll's would.
  for (auto _ : state) {
    state.PauseTiming();
    auto list = JsonDecodeChunk(plant.model->Handle(kCmd11));
    plant.host->snap().Jcmd11Full.set(std::move(*list));
    state.ResumeTiming();
    plant.page->UpdateData();
  }
}
BENCHMARK(BM_SteadyRefresh250)->Unit(benchmark::kMillisecond);

// A scroll through the whole Com 1 group of the plant shown (the rows of 100
// controllers), in steps of a hundredth of its height, each laid out with
// `update idletasks` as the wheel's would be.
constexpr int kScrollSteps = 100;
constexpr int kSlotHeight = 665;

void BM_ScrollCom1(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  Plant plant;
  plant.page = std::make_unique<Page3>(*plant.host);
  plant.page->show();
  plant.page->StopThreads();
  // The page slot as tall as the window at its starting size leaves it.
  plant.ui->Call({"grid", "rowconfigure", ".f", "1", "-minsize", std::to_string(kSlotHeight)});
  plant.ui->SetVar(plant.page->selection_var(), Page3::option_list[1]);
  plant.ui->Update();
  const std::string canvas = plant.page->area().canvas();
  for (auto _ : state) {
    for (int step = 0; step <= kScrollSteps; ++step) {
      plant.ui->Call(
          {canvas, "yview", "moveto", std::to_string(static_cast<double>(step) / kScrollSteps)});
      plant.ui->UpdateIdleTasks();
    }
  }
  state.counters["controllers"] = static_cast<double>(plant.page->statusdev(1).size());
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kScrollSteps + 1),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel("moveto 0 to 1 in 100 steps, update idletasks after each");
}
BENCHMARK(BM_ScrollCom1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The draft's tick reads every controller's kept fields from its widgets
// (up to twice a tick): the cost of one such read of the 250 controllers on
// the UI thread.
void BM_DraftCaptureControllers250(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  Plant plant;
  plant.page = std::make_unique<Page3>(*plant.host);
  plant.page->UpdateData();
  Page1 p1(*plant.host);
  Page2 p2(*plant.host);
  Page4 p4(*plant.host);
  Page5 p5(*plant.host);
  DraftPages pages(*plant.host, p1, p2, *plant.page, p4, p5);
  std::size_t captured = 0;
  for (auto _ : state) captured = pages.CaptureControllers().size();
  state.counters["controllers"] = static_cast<double>(captured);
}
BENCHMARK(BM_DraftCaptureControllers250)->Unit(benchmark::kMillisecond);

// --- Upload over the USB line -------------------------------------------------

constexpr double kBitsPerByte = 10;  // 8N1: start bit, 8 data bits, stop bit
constexpr std::size_t kLanguageTableBytes = 6 + 3 * 101 * 40;  // 3 languages, 100 rows
constexpr int kPosition = 6;                                   // a controller of small.json

/// What the gateway's side of the line needs for `requests` at `baud` (each
/// answered with the echo of its request line and the reply, each ended by
/// LF; the simulator paces what the gateway writes), plus the link's two
/// pauses per exchange.
double FloorSeconds(const std::vector<std::string>& requests, double baud) {
  double bytes = 0;
  const double reply = static_cast<double>(sim::ResponseReply(38, 0).size()) + 1;
  for (const auto& r : requests) bytes += static_cast<double>(3 + r.size() + 1) + reply;
  const double pauses = 2 * std::chrono::duration<double>(UsbLink::kPause).count();
  return bytes * kBitsPerByte / baud + pauses * static_cast<double>(requests.size());
}

/// The small plant's gateway on a pty at 115200 baud, a host over it and the
/// controllers page, with the 12 kB language table to upload.
struct UploadLine {
  bool Open(std::string* err) {
    auto small = sim::GatewayModel::FromFile(NIVAR_SOURCE_DIR "/sim/examples/small.json", err);
    if (!small) return false;
    model = std::make_unique<sim::GatewayModel>(std::move(*small));
    server = std::make_unique<sim::PtyServer>(*model);
    if (!server->Start(err)) return false;
    server->SetLineRate(UsbLink::kBaudRate);
    host = std::make_unique<BenchHost>(*plant.ui, *model);
    const std::string pty = server->pty_path();
    if (!host->link().InitSerial([pty] {
          return std::vector<SerialPortInfo>{{pty, "gateway", "USB VID:PID=0483:5740"}};
        })) {
      *err = "cannot open the simulated gateway's pty";
      return false;
    }
    auto list = JsonDecodeChunk(model->Handle(kCmd11));
    host->snap().Jcmd11Full.set(std::move(*list));
    page = std::make_unique<Page3>(*host);
    for (std::size_t i = 0; i < kLanguageTableBytes; ++i)
      table.table.push_back(static_cast<std::uint8_t>(i * 31 + 7));
    table.path = "boiler.xlsx";
    return true;
  }
  ~UploadLine() {
    page.reset();
    if (server) server->Stop();
  }

  /// Starts the table's upload; `*accepted` is set when it has ended.
  bool Start(std::optional<bool>* accepted) {
    *accepted = std::nullopt;
    return page->LoadProfileSep(
        kPosition, table, kDestLanguage,
        [accepted](bool ok, std::exception_ptr failure) { *accepted = ok && !failure; });
  }

  Plant plant;
  std::unique_ptr<sim::GatewayModel> model;
  std::unique_ptr<sim::PtyServer> server;
  std::unique_ptr<BenchHost> host;
  std::unique_ptr<Page3> page;
  CompiledTable table;
};

void BM_LanguageUpload12k(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  UploadLine line;
  std::string err;
  if (!line.Open(&err)) return state.SkipWithError(err.c_str());
  double floor = 0;
  for (auto _ : state) {
    const std::size_t before = line.server->requests().size();
    std::optional<bool> accepted;
    if (!line.Start(&accepted)) return state.SkipWithError("the upload did not start");
    while (!accepted) line.plant.ui->DoOneEvent(true);
    if (!*accepted) return state.SkipWithError("the upload stopped");
    state.PauseTiming();
    const auto all = line.server->requests();
    floor =
        FloorSeconds(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                     UsbLink::kBaudRate);
    state.ResumeTiming();
  }
  state.counters["chunks"] = static_cast<double>(ChunkCount(kLanguageTableBytes));
  state.counters["floor_ms"] = floor * 1000;
}
BENCHMARK(BM_LanguageUpload12k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// The window's round trip: work posted to the UI thread, then `after 0`,
/// until both have run.
double RoundTripSeconds(tk::Ui& ui) {
  using Clock = std::chrono::steady_clock;
  bool posted = false;
  const auto start = Clock::now();
  ui.SetVar("::bench_after0", "0");
  ui.Post([&] { posted = true; });
  ui.Call({"after", "0", ui.MakeList({"set", "::bench_after0", "1"})});
  while (!posted || ui.GetVar("::bench_after0") != "1") ui.DoOneEvent(true);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The 12 kB language table's upload at line rate (21 chunks of about 105 ms
// each), with the window's round trip measured again and again until the
// upload has ended. The time reported is each upload's worst round trip
// (goal: under 50 ms).
void BM_WindowDuringUpload12k(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  UploadLine line;
  std::string err;
  if (!line.Open(&err)) return state.SkipWithError(err.c_str());
  tk::Ui& ui = *line.plant.ui;
  double worst_all = 0, upload = 0;
  std::size_t trips = 0;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::optional<bool> accepted;
    if (!line.Start(&accepted)) return state.SkipWithError("the upload did not start");
    double worst = 0;
    while (!accepted) {
      worst = std::max(worst, RoundTripSeconds(ui));
      ++trips;
    }
    if (!*accepted) return state.SkipWithError("the upload stopped");
    upload = std::chrono::duration<double>(Clock::now() - started).count();
    worst_all = std::max(worst_all, worst);
    state.SetIterationTime(worst);
  }
  state.counters["upload_ms"] = upload * 1000;
  state.counters["round_trips"] = static_cast<double>(trips);
  state.counters["worst_ms"] = worst_all * 1000;
  state.SetLabel("the window's round trip while a 12 kB table's chunks are on the line");
}
BENCHMARK(BM_WindowDuringUpload12k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// --- The window during the first poll at line rate ------------------------------

/// The large plant's gateway on a pty at 115200 baud, and a host over it.
struct LinePlant {
  LinePlant() : plant(), server(*plant.model), host(*plant.ui, *plant.model) {}

  bool Open(std::string* err) {
    if (!server.Start(err)) return false;
    server.SetLineRate(UsbLink::kBaudRate);
    const std::string pty = server.pty_path();
    if (!host.link().InitSerial([pty] {
          return std::vector<SerialPortInfo>{{pty, "gateway", "USB VID:PID=0483:5740"}};
        })) {
      *err = "cannot open the simulated gateway's pty";
      return false;
    }
    host.snap().Jcmd11Full.set(*plant.host->snap().Jcmd11Full.get());
    return true;
  }

  Plant plant;
  sim::PtyServer server;
  BenchHost host;
};

// Next onto the controllers page of the 250-controller plant over the USB
// line: the page shows, and while the poll's first read (6.7 s of controller
// list at 115200 baud) is on the line, the window's round trip (work posted
// to the UI thread, then `after 0`, until both have run) is measured again
// and again. The time reported is the worst round trip of each first tick
// (goal: under 50 ms).
void BM_WindowDuringFirstPoll250(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  LinePlant line;
  std::string err;
  if (!line.Open(&err)) return state.SkipWithError(err.c_str());
  tk::Ui& ui = *line.plant.ui;
  double worst_all = 0, tick = 0, show = 0;
  std::size_t trips = 0;
  for (auto _ : state) {
    Page3 page(line.host);
    const int before = line.host.lists_read();
    using Clock = std::chrono::steady_clock;
    const auto shown = Clock::now();
    page.show();
    // The show itself (it makes the 250 widget sets from the snapshot) is
    // BM_FirstRefresh250's; this measures the window once it is shown.
    show = std::chrono::duration<double>(Clock::now() - shown).count();
    double worst = 0;
    while (line.host.lists_read() == before || ui.PendingPosts() > 0) {
      worst = std::max(worst, RoundTripSeconds(ui));
      ++trips;
    }
    tick = std::chrono::duration<double>(Clock::now() - shown).count();
    page.hide();
    page.ShutdownTimer();
    worst_all = std::max(worst_all, worst);
    state.SetIterationTime(worst);
  }
  state.counters["first_tick_ms"] = tick * 1000;
  state.counters["show_ms"] = show * 1000;
  state.counters["round_trips"] = static_cast<double>(trips);
  state.counters["worst_ms"] = worst_all * 1000;
  state.SetLabel("show, then the window's round trip until the first poll's list is shown");
  line.server.Stop();
}
BENCHMARK(BM_WindowDuringFirstPoll250)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
