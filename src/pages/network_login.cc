/*
 * Runs one login exchange over the WebSocket link and turns a NetworkError into the outcome, fault
 * and detail of a LoginResult.
 */
#include "pages/network_login.h"

#include "link/ws_link.h"

namespace nivar {

LoginResult LoginOverNetwork(WsLink& ws, const std::string& address, const std::string& name,
                             const std::string& password, DeviceSnapshot& snap) {
  using Outcome = LoginResult::Outcome;
  try {
    ws.WsDeviceDiscover(WsEndpoint(address), name, password, snap);
    // The defaults stand for success: kAnswered, with fault and detail empty.
    return {};
  } catch (const NetworkError& e) {
    // Stays in force if the error carries a kind that no case names.
    Outcome outcome = Outcome::kUnusable;
    switch (e.kind) {
      case NetworkError::Kind::kUnreachable:
        outcome = Outcome::kUnreachable;
        break;
      case NetworkError::Kind::kTimeout:
      case NetworkError::Kind::kClosed:
        outcome = Outcome::kBrokenOff;
        break;
      case NetworkError::Kind::kProtocol:
        outcome = Outcome::kUnusable;
        break;
    }
    return {outcome, e.fault, e.what()};
  }
}

}  // namespace nivar
