// The demo on Linux: the gateway on a pseudo-terminal, the network way in a
// network namespace of the demo's own, and the end as the signal's.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "app/app.h"
#include "app/demo_ways.h"
#include "sim/private_network.h"
#include "sim/pty_server.h"

namespace nivar {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Moves the demo into a network namespace of its own whose loopback carries
// multicast, so the announcement and the wizard's browse meet there and
// nowhere else. Empty on success, else why not. The X display is still
// reached through its socket file.
std::string EnterOwnNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) return Errno("cannot create a network namespace");
  return sim::LoopbackWithMulticast();
}

}  // namespace

const char* const kDemoSystemNote = "";

// The wizard against the simulated gateway on a pseudo-terminal, as on USB.
int RunUsbDemo(sim::GatewayModel& model, bool unplugged, StopSignals& stop) {
  std::string err;
  sim::PtyServer server(model);
  if (!server.Start(&err)) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  if (unplugged) {
    sim::Faults pulled;
    pulled.unplug = true;
    server.SetFaults(pulled);
  }
  server.SetLogFile("/dev/stdout");
  App::Options options;
  const std::string path = server.pty_path();
  options.enumerate = [path] {
    return std::vector<SerialPortInfo>{
        {path, "Nivar gateway (simulated)", "USB VID:PID=0483:5740 SER=DEMO LOCATION=1-1:1.0"}};
  };
  // As the wizard does: the USB reads run while Tk starts.
  auto usb = UsbStart::Begin(options);
  auto ui = tk::Ui::Create(&err);
  if (!ui) {
    std::cerr << "nivar-demo: " << err << std::endl;
    return 1;
  }
  {
    App app(*ui, options, std::move(usb));
    // Before Start: a signal ends its "Fatal Error 1" box too.
    stop.Attach([&app] { app.EndOnSignal(); });
    if (app.Start()) ui->MainLoop();
    stop.Detach();
  }
  server.Stop();
  ui.reset();
  return 0;
}

std::unique_ptr<tk::Ui> CreateUiForNetwork(std::string* why, std::string* err) {
  // Keep hold of the PC's own network: if the display cannot be reached from
  // the demo's namespace, the demo goes back to it.
  const int original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  *why = EnterOwnNetwork();
  auto ui = tk::Ui::Create(err);
  if (why->empty() && !ui) {
    *why = "the display cannot be reached from a network namespace (" + *err + ")";
    if (original < 0 || ::setns(original, CLONE_NEWNET) != 0) {
      *err = *why;
      if (original >= 0) ::close(original);
      return nullptr;
    }
    ui = tk::Ui::Create(err);
  }
  if (original >= 0) ::close(original);
  return ui;
}

int EndAsSignalled(const StopSignals& stop) {
  if (const int sig = stop.signal()) {
    std::cerr << "nivar-demo: stopped by signal " << sig << std::endl;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return 0;
}

}  // namespace nivar
