// A timed run of the wizard's start-up against the simulated gateway on a pty:
// from the start of a fresh wizard process to its first page drawn, next to
// the six initial exchanges alone, and the resident memory of the running
// wizard. Goals: start-up at most 150 ms above the exchanges; under 40 MB.
//
//   xvfb-run -a build/bench/wizard_startup_bench [RUNS]
//
// The parent serves the simulated gateway; each run is a child process (so
// its start and its memory are the wizard's alone) that starts the wizard,
// draws the first page, reports, lets the polls run two seconds and reports
// its resident memory.

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "link/snapshot.h"
#include "sim/pty_server.h"

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

std::vector<nivar::SerialPortInfo> Port(const std::string& path) {
  return {{path, "gateway", "USB VID:PID=0483:5740"}};
}

// The child: the wizard itself.
int Child(const std::string& pty, int report_fd) {
  std::string err;
  const double t_main = NowMs();
  nivar::App::Options options;
  options.enumerate = [pty] { return Port(pty); };
  // As the wizard's main does: the USB reads run while Tk starts.
  auto usb = nivar::UsbStart::Begin(options);
  auto ui = nivar::tk::Ui::Create(&err);
  if (!ui) return std::cerr << err << std::endl, 1;
  const double t_tk = NowMs();
  double drawn = 0;
  long rss = 0;
  {
    nivar::App app(*ui, options, std::move(usb));
    if (!app.Start()) return 1;
    const double t_start = NowMs();
    ui->Update();  // the first page on screen
    drawn = NowMs();
    if (std::getenv("NIVAR_BENCH_PHASES"))
      std::fprintf(stderr, "tk %.1f  start %.1f  draw %.1f\n", t_tk - t_main, t_start - t_tk,
                   drawn - t_start);
    const double until = drawn + 2000;
    while (NowMs() < until) {
      if (!ui->DoOneEvent(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    rss = RssKb();
    ui->Shutdown();
  }
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.3f %ld\n", drawn, rss);
  return write(report_fd, buf, n) == n ? 0 : 1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2], std::atoi(argv[3]));
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  std::string err;
  auto model =
      nivar::sim::GatewayModel::FromFile(NIVAR_SOURCE_DIR "/sim/examples/small.json", &err);
  if (!model) return std::cerr << err << std::endl, 1;
  nivar::sim::PtyServer server(*model);
  if (!server.Start(&err)) return std::cerr << err << std::endl, 1;

  // The six exchanges alone, through the same link code.
  std::vector<double> exchanges;
  {
    nivar::UsbLink ser;
    ser.InitSerial([&] { return Port(server.pty_path()); });
    for (int i = 0; i < runs; ++i) {
      nivar::DeviceSnapshot snap;
      const double t0 = NowMs();
      nivar::ReadDeviceUSB(ser, snap, nullptr);
      exchanges.push_back(NowMs() - t0);
    }
  }

  std::vector<double> startups, rss;
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const double t0 = NowMs();
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl("/proc/self/exe", argv[0], "--child", server.pty_path().c_str(), fd.c_str(), nullptr);
      _exit(127);
    }
    close(fds[1]);
    char buf[64] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double drawn = 0;
    long kb = 0;
    if (n <= 0 || std::sscanf(buf, "%lf %ld", &drawn, &kb) != 2 || status != 0) {
      std::cerr << "run " << i << " failed (is DISPLAY set?)" << std::endl;
      return 1;
    }
    startups.push_back(drawn - t0);
    rss.push_back(kb / 1024.0);
  }

  const double ex = Median(exchanges), st = Median(startups);
  std::printf("runs                              %d\n", runs);
  std::printf("six initial exchanges (median)    %.1f ms\n", ex);
  std::printf("process start to first page       %.1f ms\n", st);
  std::printf("start-up above the exchanges      %.1f ms   (goal <= 150 ms)\n", st - ex);
  std::printf("resident memory after 2 s running %.1f MB   (goal < 40 MB)\n", Median(rss));
  return 0;
}
