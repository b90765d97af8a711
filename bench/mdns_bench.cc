// The browse under the network it meets, inside a network namespace of the
// benchmark's own: the time from Start to a gateway's entry when the PC has
// two interfaces (goal: under half a second), how many datagrams a second
// the browse absorbs under a flood, how long Close takes under that flood,
// how long the window takes to answer while the selection page's browse is
// flooded (needs a display: xvfb-run -a build/bench/mdns_bench), and what
// 100,000 hostile records cost in resident memory.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app.h"
#include "link/browse.h"
#include "mdns/endpoint.h"
#include "mdns/wire_writer.h"
#include "sim/linked_network.h"
#include "sim/mdns_announcer.h"
#include "sim/private_network.h"
#include "tk/ui.h"

namespace nivar {
namespace {

using Clock = std::chrono::steady_clock;
using mdns::Name;

constexpr auto kGiveUp = std::chrono::seconds(10);
constexpr auto kAnswerSpacing = std::chrono::milliseconds(60);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Sends to the group from port 5353 out of the loopback, as fast as asked.
class Sender {
 public:
  Sender() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1, off = 0;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(mdns::kPort);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any);
  }
  ~Sender() { ::close(fd_); }
  void Send(const std::vector<std::uint8_t>& bytes) {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(mdns::kPort);
    group.sin_addr.s_addr = htonl(mdns::kGroup);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
  }

 private:
  int fd_ = -1;
};

// Hostile responses: `records` records in each, for names and hosts never
// seen before, with the longest TTL there is.
std::vector<std::uint8_t> HostileRecords(std::uint32_t first, int records) {
  const Name type = Name::FromDotted("_http._tcp.local.");
  mdns::MessageWriter m(true);
  for (int i = 0; i < records; i += 3) {
    const std::string id = std::to_string(first + i);
    const Name service = Name::Prefixed("NIVAR-hostile-" + id, type);
    const Name host = Name::FromDotted("host-" + id + ".local.");
    m.AddPtr(mdns::Section::kAnswer, type, service, 0x7FFFFFFF);
    m.AddSrv(mdns::Section::kAnswer, service, 80, Name::FromDotted("elsewhere-" + id + ".local."),
             0x7FFFFFFF, true);
    m.AddA(mdns::Section::kAnswer, host, first + i, 0x7FFFFFFF, true);
  }
  return m.Finish();
}

// A flood of hostile responses on the loopback for as long as it lives.
class Flood {
 public:
  Flood() {
    thread_ = std::thread([this] {
      Sender sender;
      for (std::uint32_t i = 0; !stop_; i += 12) {
        sender.Send(HostileRecords(i, 12));
        ++sent_;
      }
    });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  std::uint64_t sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

class Entries {
 public:
  GatewayFound Callback() {
    return [this](const std::string& name, const std::string&) {
      std::lock_guard lock(mu_);
      names_.push_back(name);
      cv_.notify_all();
    };
  }
  bool WaitFor(const std::string& name) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kGiveUp, [&] {
      return std::find(names_.begin(), names_.end(), name) != names_.end();
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> names_;
};

// The PC has the loopback and a link to a gateway's own segment; the
// gateway announced itself long before, so the browse finds it only by
// asking out of that link. Time runs from Start to the entry.
void BM_StartToEntryOnTwoInterfaces(benchmark::State& state) {
  if (auto why = sim::EnterPrivateNetwork(); !why.empty()) return state.SkipWithError(why.c_str());
  std::string err;
  auto net = sim::LinkedNetwork::Create(&err);
  if (!net) return state.SkipWithError(err.c_str());
  sim::MdnsAnnouncer gateway("NIVAR-linked", net->there(), 80);
  net->Run([&] { gateway.Start(&err); });
  if (!err.empty()) return state.SkipWithError(err.c_str());
  {
    // Untimed: the link's carrier comes up a moment after the link.
    Entries entries;
    GatewayBrowser browser(entries.Callback());
    if (!browser.Start(&err) || !entries.WaitFor("NIVAR-linked"))
      return state.SkipWithError("the linked gateway is not found");
    std::this_thread::sleep_for(kAnswerSpacing);
  }

  for (auto _ : state) {
    Entries entries;
    GatewayBrowser browser(entries.Callback());
    const auto start = Clock::now();
    if (!browser.Start(&err)) return state.SkipWithError(err.c_str());
    if (!entries.WaitFor("NIVAR-linked")) return state.SkipWithError("not found within 10 s");
    state.SetIterationTime(Seconds(Clock::now() - start));
    // The simulated gateway answers at most 20 queries a second (so a flood
    // of queries cannot make it flood back); untimed, the browses keep under.
    std::this_thread::sleep_for(kAnswerSpacing);
  }
  gateway.Stop();
}
BENCHMARK(BM_StartToEntryOnTwoInterfaces)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

// Datagrams the browse reads a second while a sender floods the group with
// 12-record hostile responses as fast as it can.
void BM_FloodAbsorbed(benchmark::State& state) {
  if (auto why = sim::EnterPrivateNetwork(); !why.empty()) return state.SkipWithError(why.c_str());
  Entries entries;
  GatewayBrowser browser(entries.Callback());
  std::string err;
  if (!browser.Start(&err)) return state.SkipWithError(err.c_str());
  Flood flood;
  std::uint64_t read = 0, sent = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::uint64_t read_before = browser.datagrams_read(), sent_before = flood.sent();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    read += browser.datagrams_read() - read_before;
    sent += flood.sent() - sent_before;
    seconds += Seconds(Clock::now() - start);
  }
  state.counters["read_per_s"] = benchmark::Counter(static_cast<double>(read) / seconds);
  state.counters["sent_per_s"] = benchmark::Counter(static_cast<double>(sent) / seconds);
}
BENCHMARK(BM_FloodAbsorbed)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// How long Close takes while the flood goes on: from the call to its return.
void BM_CloseUnderFlood(benchmark::State& state) {
  if (auto why = sim::EnterPrivateNetwork(); !why.empty()) return state.SkipWithError(why.c_str());
  Flood flood;
  for (auto _ : state) {
    Entries entries;
    GatewayBrowser browser(entries.Callback());
    std::string err;
    if (!browser.Start(&err)) return state.SkipWithError(err.c_str());
    const auto deadline = Clock::now() + kGiveUp;
    while (browser.datagrams_read() < 1000)
      if (Clock::now() > deadline) return state.SkipWithError("the flood did not arrive");
    const auto start = Clock::now();
    browser.Close();
    state.SetIterationTime(Seconds(Clock::now() - start));
  }
}
BENCHMARK(BM_CloseUnderFlood)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

// The wizard on its selection page, browsing for real, while a sender floods
// the group: how long posted work and an `after 0` wait to run on the UI
// thread (median, 99th percentile, maximum over about three seconds).
void BM_UiRoundTripUnderFlood(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("DISPLAY is not set; run xvfb-run");
  if (auto why = sim::EnterPrivateNetwork(); !why.empty()) return state.SkipWithError(why.c_str());
  std::string err;
  auto ui = tk::Ui::Create(&err);
  if (!ui) return state.SkipWithError(err.c_str());
  std::vector<double> posted, after0;
  std::uint64_t flooded = 0;
  double seconds = 0;
  {
    App::Options options;
    options.enumerate = [] { return std::vector<SerialPortInfo>{}; };  // no USB: the selection page
    options.console = [](const std::string&) {};
    options.sleep = [](std::chrono::milliseconds) {};
    options.backups_root = std::filesystem::temp_directory_path() / "nivar-bench-backups";
    App app(*ui, options);
    if (!app.Start() || app.visible != 0) return state.SkipWithError("no selection page");
    constexpr auto kProbeEvery = std::chrono::milliseconds(5);
    const auto ms = [](Clock::duration d) {
      return std::chrono::duration<double, std::milli>(d).count();
    };
    Clock::time_point scheduled;
    std::string probe, schedule;
    probe = ui->NewCommand([&](const tk::Ui::Words&) {
      after0.push_back(ms(Clock::now() - scheduled));
      ui->Call({"after", std::to_string(kProbeEvery.count()), schedule});
    });
    schedule = ui->NewCommand([&](const tk::Ui::Words&) {
      scheduled = Clock::now();
      ui->Call({"after", "0", probe});
    });
    for (auto _ : state) {
      Flood flood;
      std::atomic<bool> running{true};
      std::thread poster([&] {
        while (running) {
          const Clock::time_point sent = Clock::now();
          ui->Post([&, sent] { posted.push_back(ms(Clock::now() - sent)); });
          std::this_thread::sleep_for(kProbeEvery);
        }
      });
      ui->Call({schedule});
      const auto start = Clock::now();
      while (Clock::now() - start < std::chrono::seconds(3)) ui->DoOneEvent(true);
      seconds += Seconds(Clock::now() - start);
      flooded += flood.sent();
      running = false;
      poster.join();
    }
    ui->Shutdown();
  }
  for (auto* samples : {&posted, &after0}) std::sort(samples->begin(), samples->end());
  const auto at = [](const std::vector<double>& v, double q) {
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
  };
  state.counters["posted_median_ms"] = at(posted, 0.5);
  state.counters["posted_p99_ms"] = at(posted, 0.99);
  state.counters["posted_max_ms"] = posted.empty() ? 0 : posted.back();
  state.counters["after0_median_ms"] = at(after0, 0.5);
  state.counters["after0_p99_ms"] = at(after0, 0.99);
  state.counters["flood_sent_per_s"] = static_cast<double>(flooded) / seconds;
}
BENCHMARK(BM_UiRoundTripUnderFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Resident memory taken by 100,000 hostile records (a third each PTR, SRV
// and A, every name and host distinct, TTLs of 68 years) read by one
// browse. The sender waits for the browse to read each batch, so none is
// dropped by the kernel before the browse sees it.
void BM_MemoryAfterHostileRecords(benchmark::State& state) {
  if (auto why = sim::EnterPrivateNetwork(); !why.empty()) return state.SkipWithError(why.c_str());
  constexpr int kRecords = 100000, kPerMessage = 30, kBatch = 50;
  for (auto _ : state) {
    Entries entries;
    GatewayBrowser browser(entries.Callback());
    std::string err;
    if (!browser.Start(&err)) return state.SkipWithError(err.c_str());
    const long before = ResidentKb();
    Sender sender;
    std::uint64_t messages = 0;
    for (int first = 0; first < kRecords; first += kPerMessage) {
      sender.Send(HostileRecords(static_cast<std::uint32_t>(first), kPerMessage));
      if (++messages % kBatch) continue;
      const auto deadline = Clock::now() + kGiveUp;
      while (browser.datagrams_read() < messages - kBatch / 2 && Clock::now() < deadline)
        std::this_thread::yield();
    }
    const long after = ResidentKb();
    state.counters["rss_before_kb"] = static_cast<double>(before);
    state.counters["rss_after_kb"] = static_cast<double>(after);
    state.counters["messages_read"] = static_cast<double>(browser.datagrams_read());
  }
}
BENCHMARK(BM_MemoryAfterHostileRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace nivar

BENCHMARK_MAIN();
