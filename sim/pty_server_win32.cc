// The simulated gateway's USB line on Windows: there is no pseudo-terminal
// to serve, so the server says so and serves nothing. On Windows the
// simulated gateway is reached over the network (--network).

#include "sim/pty_server.h"

namespace nivar::sim {

std::string PtyServer::Unavailable() {
  return "the simulated gateway on a USB line needs a pseudo-terminal, which Windows does not "
         "have; on Windows it runs on the network only (--network)";
}

PtyServer::PtyServer(GatewayModel& model) : model_(model) {}
PtyServer::~PtyServer() = default;

bool PtyServer::Start(std::string* err) {
  if (err) *err = Unavailable();
  return false;
}

void PtyServer::SetFaults(Faults f) {
  std::lock_guard lock(mu_);
  faults_ = std::move(f);
}
void PtyServer::SetLineRate(unsigned baud) { baud_ = baud; }
std::vector<std::string> PtyServer::requests() const { return {}; }
std::vector<std::string> PtyServer::request_lines() const { return {}; }

bool PtyServer::SetLogFile(const std::string&, std::string* err) {
  if (err) *err = Unavailable();
  return false;
}

void PtyServer::SetDiagnostics(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(mu_);
  diagnostics_ = std::move(sink);
}

void PtyServer::Unplug() {}
void PtyServer::Stop() {}

}  // namespace nivar::sim
