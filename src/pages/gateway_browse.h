#pragma once
/// How the selection page browses for gateways: a function that starts one
/// browse and hands back its handle. The wizard starts the DNS-SD browse of
/// link/browse.h; the page tests and the page pictures start a stand-in
/// that reports what they need to see.

#include <functional>
#include <memory>
#include <string>

#include "link/browse.h"

namespace nivar {

/// One running browse. Destroying it ends the browse: no callback runs
/// after the destructor returns. UI thread.
class Browse {
 public:
  virtual ~Browse() = default;
};

/// Starts a browse that calls `found` for each gateway and `status` when
/// what it searches changes, both on a thread of its own. Null, with the
/// reason in `err`, when it cannot start.
using BrowseStarter = std::function<std::unique_ptr<Browse>(
    GatewayFound found, BrowseStatusChanged status, std::string* err)>;

/// The real browse: a GatewayBrowser on the PC's network.
std::unique_ptr<Browse> StartGatewayBrowse(GatewayFound found, BrowseStatusChanged status,
                                           std::string* err);

}  // namespace nivar
