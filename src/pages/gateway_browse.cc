/*
 * Wraps a GatewayBrowser in a Browse handle, so that whoever starts the network search controls it
 * only through the handle's lifetime.
 */
#include "pages/gateway_browse.h"

#include <utility>

namespace nivar {

namespace {

class GatewayBrowse : public Browse {
 public:
  GatewayBrowse(GatewayFound found, BrowseStatusChanged status)
      : browser_(std::move(found), std::move(status)) {}
  ~GatewayBrowse() override { browser_.Close(); }

  bool Start(std::string* err) { return browser_.Start(err); }

 private:
  GatewayBrowser browser_;
};

}  // namespace

std::unique_ptr<Browse> StartGatewayBrowse(GatewayFound found, BrowseStatusChanged status,
                                           std::string* err) {
  auto browse = std::make_unique<GatewayBrowse>(std::move(found), std::move(status));
  // On failure the handle is destroyed here, so Close also runs on a browser that did not start.
  if (!browse->Start(err)) return nullptr;
  return browse;
}

}  // namespace nivar
