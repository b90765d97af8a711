// The demo on Windows: no pseudo-terminal for the gateway on USB, and no
// network of the demo's own, so the network way announces nothing and the
// gateway's address is typed in.

#include <windows.h>

#include <csignal>
#include <iostream>

#include "app/demo_ways.h"

namespace nivar {

const char* const kDemoSystemNote =
    "On Windows only --network works: Windows has no pseudo-terminals for the\n"
    "simulated gateway on USB, and no network namespace of the demo's own, so\n"
    "nothing is announced over mDNS and the gateway's address on 127.0.0.1 is\n"
    "typed in the selection page's address field. No display is needed.\n"
    "The wizard started from the Start menu has no console: what it would print\n"
    "there goes to %LOCALAPPDATA%\\nivar-wizard\\wizard.log.\n";

int RunUsbDemo(sim::GatewayModel&, bool unplugged, StopSignals&) {
  std::cerr << "nivar-demo: the simulated gateway on USB"
            << (unplugged ? " (and so --unplugged)" : "")
            << " is not available on Windows: it needs a pseudo-terminal, which Windows does "
               "not have. Run \"nivar-demo --network\": the simulated gateway then serves on "
               "127.0.0.1 and the wizard logs in to it as to a gateway on the network."
            << std::endl;
  return 2;
}

std::unique_ptr<tk::Ui> CreateUiForNetwork(std::string* why, std::string* err) {
  *why = "Windows gives the demo no network of its own, where an mDNS announcement would stay";
  return tk::Ui::Create(err);
}

int EndAsSignalled(const StopSignals& stop) {
  if (const int sig = stop.signal()) {
    std::cerr << "nivar-demo: stopped (" << (sig == SIGINT ? "Ctrl-C" : "closed") << ")"
              << std::endl;
    return static_cast<int>(STATUS_CONTROL_C_EXIT);
  }
  return 0;
}

}  // namespace nivar
