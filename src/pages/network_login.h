#pragma once
/// The login exchange over the WebSocket link, as a host runs it for the
/// login page (PageHost::Login): the wizard with its own link and chosen
/// address, the page tests against the simulated gateway.

#include <string>

#include "pages/host.h"

namespace nivar {

struct DeviceSnapshot;
class WsLink;

/// Logs in at `address` ("a.b.c.d[:port]") and reads the initial replies
/// into `snap`'s raw replies; a failed exchange comes back sorted by what it
/// means for the installer, never as an exception.
LoginResult LoginOverNetwork(WsLink& ws, const std::string& address, const std::string& name,
                             const std::string& password, DeviceSnapshot& snap);

}  // namespace nivar
