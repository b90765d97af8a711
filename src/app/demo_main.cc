// nivar-demo: the wizard against a simulated gateway, without hardware. The
// simulator serves a pseudo-terminal and the wizard's port list shows it as a
// gateway's USB port, so the wizard starts exactly as it does with a gateway
// on USB.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "sim/pty_server.h"

namespace {

int g_signal_pipe[2] = {-1, -1};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char kWatcherQuit = 0;

extern "C" void OnStopSignal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

/// Ends the demo as closing its window does when it gets Ctrl-C (SIGINT),
/// SIGTERM or SIGHUP (its terminal closed), so the application removes its
/// icon file and the simulator stops. The handler only writes the signal's
/// number to a pipe; a thread reads it and posts the window's end to the UI
/// thread, the only one that may touch Tcl.
class StopOnSignal {
 public:
  StopOnSignal() {
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
    watcher_ = std::thread([this] { Watch(); });
  }
  ~StopOnSignal() {
    if (!watcher_.joinable()) return;
    for (int sig : kStopSignals) std::signal(sig, SIG_DFL);
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &kWatcherQuit, 1);
    watcher_.join();
    ::close(g_signal_pipe[0]);
    ::close(g_signal_pipe[1]);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  /// From now on a stop signal ends `ui`'s window (at once if one came
  /// already); null before the Ui is destroyed.
  void Attach(nivar::tk::Ui* ui) {
    std::lock_guard<std::mutex> lock(mu_);
    ui_ = ui;
    if (ui_ && signal_) PostStop();
  }
  /// The signal that stopped the demo, 0 if none.
  int signal() const {
    std::lock_guard<std::mutex> lock(mu_);
    return signal_;
  }

 private:
  void Watch() {
    for (;;) {
      char byte = kWatcherQuit;
      const ssize_t n = ::read(g_signal_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kWatcherQuit) return;
      std::lock_guard<std::mutex> lock(mu_);
      if (!signal_) signal_ = byte;
      if (ui_) PostStop();
    }
  }
  void PostStop() {
    nivar::tk::Ui* ui = ui_;
    ui->Post([ui] { ui->Shutdown(); });
  }

  mutable std::mutex mu_;
  nivar::tk::Ui* ui_ = nullptr;
  int signal_ = 0;
  std::thread watcher_;
};

constexpr const char* kUsage =
    "usage: nivar-demo [STATE.json]\n"
    "Runs the wizard against a simulated gateway on a pseudo-terminal.\n"
    "STATE.json is a simulator state file (see sim/examples/); without it the\n"
    "small example gateway is used. Needs a display (DISPLAY); without one run\n"
    "it under xvfb-run. Every request the gateway receives is printed.\n";

}  // namespace

namespace nivar::sim {
extern const std::string_view kDefaultState;
}

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))) {
    std::cout << kUsage;
    return argc > 2 ? 2 : 0;
  }
  StopOnSignal stop;
  std::string err;
  std::optional<nivar::sim::GatewayModel> model =
      argc == 2 ? nivar::sim::GatewayModel::FromFile(argv[1], &err)
                : nivar::sim::GatewayModel::FromJson(
                      nivar::Json::parse(nivar::sim::kDefaultState), &err);
  if (!model) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  nivar::sim::PtyServer server(*model);
  if (!server.Start(&err)) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  server.SetLogFile("/dev/stdout");
  nivar::App::Options options;
  const std::string path = server.pty_path();
  options.enumerate = [path] {
    return std::vector<nivar::SerialPortInfo>{
        {path, "Nivar gateway (simulated)", "USB VID:PID=0483:5740 SER=DEMO LOCATION=1-1:1.0"}};
  };
  // As the wizard does: the USB reads run while Tk starts.
  auto usb = nivar::UsbStart::Begin(options);
  auto ui = nivar::tk::Ui::Create(&err);
  if (!ui) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  {
    nivar::App app(*ui, options, std::move(usb));
    // A signal during start-up ends the window as soon as the event loop runs.
    if (app.Start()) {
      stop.Attach(ui.get());
      ui->MainLoop();
      stop.Attach(nullptr);
    }
  }
  server.Stop();
  ui.reset();
  if (const int sig = stop.signal()) {
    // Cleaned up: end as the signal would have, so the shell sees it.
    std::cerr << "nivar-demo: stopped by signal " << sig << std::endl;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return 0;
}
