#pragma once
/// The demo's parts that depend on the system: the gateway on USB (a
/// pseudo-terminal, Linux only), the network the network way runs in (a
/// namespace of the demo's own on Linux), and how a stopped demo ends. One
/// file per system: demo_ways_posix.cc, demo_ways_win32.cc; nivar-demo's
/// main (demo_main.cc) does the rest alike.

#include <memory>
#include <string>

#include "app/stop_signals.h"
#include "sim/gateway_model.h"
#include "tk/ui.h"

namespace nivar {

/// What --help adds for this system (empty on Linux).
extern const char* const kDemoSystemNote;

/// The wizard against the simulated gateway on USB: on Linux a
/// pseudo-terminal that the wizard's port list shows as the gateway's port
/// (with `unplugged`, its cable pulled at the first request). On Windows
/// there are no pseudo-terminals: says so and what to run instead, and
/// returns 2. The exit status otherwise.
int RunUsbDemo(sim::GatewayModel& model, bool unplugged, StopSignals& stop);

/// The window for the network way, made where the gateway will be served.
/// On Linux inside a network namespace of the demo's own, whose loopback
/// carries multicast, so the gateway may be announced over mDNS; when that
/// cannot be (no namespace, or the display not reachable from one) `why` says
/// why and the window is made in the PC's own network, where nothing is
/// announced. On Windows always the latter. Null, with the reason in `err`,
/// when no window can be made.
std::unique_ptr<tk::Ui> CreateUiForNetwork(std::string* why, std::string* err);

/// The demo's exit status once everything is cleaned up: a demo stopped by a
/// signal ends as that signal would have ended it (Linux), or with
/// STATUS_CONTROL_C_EXIT as a console program ended by Ctrl-C does
/// (Windows); otherwise 0.
int EndAsSignalled(const StopSignals& stop);

}  // namespace nivar
