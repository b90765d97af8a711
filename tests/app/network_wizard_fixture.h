#pragma once
// The whole wizard on the network way: without a USB port, browsing inside
// the test's own network namespace, against the simulated gateway's
// WebSocket server and its announcement.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "pages/page3.h"
#include "pages/page_select.h"
#include "sim/gateway_model.h"
#include "sim/mdns_announcer.h"
#include "sim/private_network.h"
#include "sim/ws_server.h"
#include "support/app_fixture.h"
#include "tk/ui.h"

namespace nivar::testing {

using Words = tk::Ui::Words;

// The wizard without a USB port, browsing inside the test's own network
// namespace, against the simulated gateway's WebSocket server and its
// announcement.
class NetworkWizardTest : public AppFixture {
 protected:
  bool OfferGateway() const override { return false; }
  bool AutoStart() const override { return false; }
  // The plant members the gateway starts with (its login name and password).
  virtual Json Plant() const { return Json::object(); }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run";
    // Before the fixture starts any thread: threads started later share it.
    if (auto why = sim::EnterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    AppFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Json state = model_->state();
    const Json plant = Plant();
    for (const auto& [key, value] : plant.items()) state["plant"][key] = value;
    std::string err;
    auto model = sim::GatewayModel::FromJson(state, &err);
    ASSERT_TRUE(model) << err;
    net_model_ = std::make_unique<sim::GatewayModel>(std::move(*model));
    ws_server_ = std::make_unique<sim::WsServer>(*net_model_);
    ASSERT_TRUE(ws_server_->Start("127.0.0.1", 0, &err)) << err;
    announcer_ =
        std::make_unique<sim::MdnsAnnouncer>("NIVAR-Demo Bar", "127.0.0.1", ws_server_->port());
    ASSERT_TRUE(announcer_->Start(&err)) << err;

    App::Options options = options_;
    options.browse_network = true;
    app_ = std::make_unique<App>(*ui_, options);
    ASSERT_TRUE(app_->Start());
    ASSERT_EQ(app_->visible, 0);
  }

  void TearDown() override {
    AppFixture::TearDown();
    if (announcer_) announcer_->Stop();
    if (ws_server_) ws_server_->Stop();
  }

  Words ListEntries() { return *ui_->SplitList(ui_->Call({app_->pS->list(), "get", "0", "end"})); }
  // Waits for the browse to list the simulated gateway, and selects it.
  void SelectGateway() {
    ASSERT_TRUE(PumpUntil([&] { return !app_->pS->listadd().empty(); }));
    ASSERT_EQ(ListEntries(), Words{"NIVAR-Demo Bar"});
    ui_->Call({app_->pS->list(), "selection", "set", "0"});
  }
  std::string Selection() { return ui_->Call({app_->pS->list(), "curselection"}); }
  bool AllControllerListsEmpty() {
    for (std::size_t g = 0; g < kPortGroups; ++g)
      if (!app_->p3->statusdev(g).empty()) return false;
    return true;
  }

  std::unique_ptr<sim::GatewayModel> net_model_;
  std::unique_ptr<sim::WsServer> ws_server_;
  std::unique_ptr<sim::MdnsAnnouncer> announcer_;
};

// A gateway that takes the empty plant name and password.
class OpenGatewayWizardTest : public NetworkWizardTest {
 protected:
  Json Plant() const override { return {{"plant_name", ""}, {"plant_password", ""}}; }
};

}  // namespace nivar::testing
