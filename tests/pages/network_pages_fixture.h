#pragma once
// The device selection and login pages against the simulated gateway on the
// network: its WebSocket server and its mDNS announcement, inside a network
// namespace of the test's own (the test skips, saying why, where none can be
// made). Tk's dialogs are answered at the Tcl level and the web browser is
// replaced by a recorder. What a browse reports about itself is driven
// through a stand-in browse where the real one cannot be made to say it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/snapshot.h"
#include "link/ws_link.h"
#include "pages/gateway_browse.h"
#include "pages/host.h"
#include "pages/page_login.h"
#include "pages/page_select.h"
#include "pages/widgets.h"
#include "sim/gateway_model.h"
#include "sim/mdns_announcer.h"
#include "sim/private_network.h"
#include "sim/ws_server.h"
#include "support/examples.h"
#include "support/recording_host.h"
#include "support/wait.h"
#include "tk/ui.h"

namespace nivar::testing {

using Words = tk::Ui::Words;

// A PageHost on the network link, as the wizard is without a USB port.
class NetHost : public RecordingHost {
 public:
  explicit NetHost(tk::Ui& ui) : RecordingHost(ui, PagePeriods{}) {}

  std::string WriteCmd(std::string_view message) override { return ws.WsWrite(message); }
  std::string ReadControllerList() override { return ws.WsReadCmd11Asinc(); }
  bool usb() const override { return false; }
  std::string port_problem() const override { return problem; }

  std::string problem;
};

// Browses that report what a test tells them, from a thread of their own as
// the real browse does; they start refused when `refusal` is set.
class StandInBrowses {
 public:
  struct Reports {
    GatewayFound found;
    BrowseStatusChanged status;
  };

  BrowseStarter Starter() {
    return [this](GatewayFound found, BrowseStatusChanged status,
                  std::string* err) -> std::unique_ptr<Browse> {
      if (!refusal.empty()) {
        *err = refusal;
        return nullptr;
      }
      started_.push_back({std::move(found), std::move(status)});
      return std::make_unique<Browse>();
    };
  }

  /// The browse started `index`-th (0 is the first), reporting `status`.
  void Status(std::size_t index, const BrowseStatus& status) {
    std::thread([&] { started_.at(index).status(status); }).join();
  }
  void Found(std::size_t index, const std::string& name, const std::string& address) {
    std::thread([&] { started_.at(index).found(name, address); }).join();
  }
  std::size_t started() const { return started_.size(); }

  std::string refusal;

 private:
  std::vector<Reports> started_;
};

class NetworkPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run";
    // First, before any thread: every thread started later shares it.
    if (auto why = sim::EnterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    std::string err;
    ui_ = tk::Ui::Create(&err);
    ASSERT_TRUE(ui_) << err;
    InstallDialogs();
    ui_->Call({"ttk::style", "theme", "use", "alt"});
    ui_->Call({"ttk::frame", ".f"});
    ui_->Call({"grid", ".f", "-row", "0", "-column", "0"});
    host_ = std::make_unique<NetHost>(*ui_);
  }

  void TearDown() override {
    plog_.reset();
    pS_.reset();
    for (auto& a : announcers_) a->Stop();
    if (server_) server_->Stop();
    if (ui_ && ui_->MainWindowExists()) ui_->Shutdown();
    host_.reset();
    ui_.reset();
  }

  // The simulated gateway from small.json, with `plant` members replaced,
  // serving on loopback.
  void StartGateway(const Json& plant = Json::object()) {
    std::string err;
    auto file = sim::GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
    ASSERT_TRUE(file) << err;
    Json state = file->state();
    for (const auto& [key, value] : plant.items()) state["plant"][key] = value;
    auto model = sim::GatewayModel::FromJson(state, &err);
    ASSERT_TRUE(model) << err;
    model_ = std::make_unique<sim::GatewayModel>(std::move(*model));
    server_ = std::make_unique<sim::WsServer>(*model_);
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &err)) << err;
  }

  void Announce(const std::string& instance) {
    announcers_.push_back(
        std::make_unique<sim::MdnsAnnouncer>(instance, "127.0.0.1", server_->port()));
    std::string err;
    ASSERT_TRUE(announcers_.back()->Start(&err)) << err;
  }

  // The pages, the selection page browsing with `browse` (the real browse,
  // in the test's namespace, unless a stand-in is given).
  void MakePages(BrowseStarter browse = StartGatewayBrowse) {
    pS_ = std::make_unique<PageS>(
        *host_,
        [this](const std::string& url) {
          opened_.push_back(url);
          return browser_works_;
        },
        std::move(browse));
    plog_ = std::make_unique<PageLogin>(*host_);
  }

  // --- Driving the UI -------------------------------------------------------

  bool PumpUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + kNeverThisLong;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      if (!ui_->DoOneEvent(false)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Runs everything posted so far: work posted now runs after it.
  bool RoundTrip() {
    bool ran = false;
    ui_->Post([&] { ran = true; });
    return PumpUntil([&] { return ran; });
  }
  Words ListEntries() { return *ui_->SplitList(ui_->Call({pS_->list(), "get", "0", "end"})); }
  bool Mapped(const std::string& widget) {
    return ui_->Call({"winfo", "manager", widget}) == "grid";
  }
  std::string Text(const std::string& label) { return ui_->Call({label, "cget", "-text"}); }
  void Select(int index) {
    ui_->Call({pS_->list(), "selection", "clear", "0", "end"});
    ui_->Call({pS_->list(), "selection", "set", std::to_string(index)});
  }
  void ClickWebLink() {
    ui_->Call({"event", "generate", pS_->weblink(), "<Button-1>", "-x", "2", "-y", "2"});
    ui_->Update();
  }

  // Every message box opened so far, as {"tk_messageBox", options...}.
  std::vector<Words> Dialogs() {
    std::vector<Words> out;
    const auto calls = ui_->SplitList(ui_->Call({"set", "::test::calls"}));
    for (const auto& c : *calls) out.push_back(*ui_->SplitList(c));
    return out;
  }
  static std::string Option(const Words& call, const std::string& option) {
    for (std::size_t i = 1; i + 1 < call.size(); i += 2)
      if (call[i] == option) return call[i + 1];
    return "";
  }

  std::unique_ptr<tk::Ui> ui_;
  std::unique_ptr<NetHost> host_;
  std::unique_ptr<sim::GatewayModel> model_;
  std::unique_ptr<sim::WsServer> server_;
  std::vector<std::unique_ptr<sim::MdnsAnnouncer>> announcers_;
  std::unique_ptr<PageS> pS_;
  std::unique_ptr<PageLogin> plog_;
  std::vector<std::string> opened_;
  bool browser_works_ = true;

 private:
  void InstallDialogs() {
    ui_->EvalLiteral(R"tcl(
      namespace eval ::test { variable calls {} }
      proc ::tk_messageBox {args} {
        lappend ::test::calls [linsert $args 0 tk_messageBox]
        return ok
      }
    )tcl");
  }
};

}  // namespace nivar::testing
