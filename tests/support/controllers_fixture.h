#pragma once
// The controllers page, its pop-ups and the apply page hosted on their own,
// without the wizard around them: a PageHost whose exchanges go to the
// simulated gateway's model in-process, with a hook that can spoil, refuse
// or fail any exchange, and closing operations that only record what they
// would show. Tk's dialogs are answered at the Tcl level as in WindowTest.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/snapshot.h"
#include "pages/host.h"
#include "pages/widgets.h"
#include "protocol/protocol.h"
#include "protocol/startup_reads.h"
#include "protocol/wire.h"
#include "recording_host.h"
#include "sim/gateway_model.h"
#include "support/commands.h"
#include "tk/ui.h"
#include "window_test.h"

namespace nivar::testing {

/// A PageHost over a GatewayModel. Thread-safe where the pages need it (the
/// controller poll reads from its timer thread).
class SimHost : public RecordingHost {
 public:
  /// Sees every request before the gateway does; returns a reply to send
  /// instead of the gateway's, or nullopt to let the gateway answer. May
  /// throw, as a failed network exchange or the link's fatal error does.
  using Fault = std::function<std::optional<std::string>(std::string_view request)>;

  SimHost(tk::Ui& ui, sim::GatewayModel& model)
      : RecordingHost(ui,
                      PagePeriods{std::chrono::milliseconds(1000), std::chrono::milliseconds(1000),
                                  std::chrono::milliseconds(20)}),
        model_(model) {}

  std::string WriteCmd(std::string_view message) override { return Exchange(message); }
  std::string ReadControllerList() override {
    {
      std::lock_guard lock(mu_);
      if (ui_.IsUiThread()) {
        ++ui_thread_polls_;
      } else {
        ++timer_thread_polls_;
      }
    }
    return Exchange(kCmd11);
  }
  bool usb() const override { return !network_way; }

  // --- What the test sets and reads ---------------------------------------

  /// The gateway is reached over the network (the exchanges are the same).
  std::atomic<bool> network_way{false};

  void SetFault(Fault fault) {
    std::lock_guard lock(mu_);
    fault_ = std::move(fault);
  }

  /// Requests the gateway was sent, oldest first, and forgets them.
  std::vector<std::string> TakeRequests() {
    std::lock_guard lock(mu_);
    return std::exchange(requests_, {});
  }
  int timer_thread_polls() const {
    std::lock_guard lock(mu_);
    return timer_thread_polls_;
  }

  /// Reads the snapshot from the gateway as the wizard does at connection.
  void ReadSnapshot() {
    for (const StartupRead& read : kUsbStartupReads)
      snap_.*read.reply = model_.Handle(read.message);
    ASSERT_TRUE(ReadDevice(snap_, [](const std::string& m) { FAIL() << m; }));
  }

 private:
  std::string Exchange(std::string_view message) {
    Fault fault;
    {
      std::lock_guard lock(mu_);
      requests_.emplace_back(message);
      fault = fault_;
    }
    snap().freshness.Sent(message);
    if (fault) {
      if (auto reply = fault(message)) return *reply;
    }
    return model_.Handle(message);
  }

  sim::GatewayModel& model_;
  Fault fault_;
  std::vector<std::string> requests_;
  int ui_thread_polls_ = 0;
  int timer_thread_polls_ = 0;
};

/// Tk, the simulated gateway's model and a SimHost, with the styles the
/// pages use and Tk's dialogs answered from a queue.
class ControllersFixture : public WindowTest {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run";
    ASSERT_NO_FATAL_FAILURE(LoadModel());
    ASSERT_NO_FATAL_FAILURE(CreateUi());
    ui_->Call({"ttk::style", "theme", "use", "alt"});
    ui_->Call({"ttk::frame", ".f"});
    ui_->Call({"grid", ".f", "-row", "0", "-column", "0"});
    ui_->SetVar("mutex", "0");
    host_ = std::make_unique<SimHost>(*ui_, *model_);
    host_->ReadSnapshot();
  }

  void TearDown() override {
    DestroyPages();
    if (ui_ && ui_->MainWindowExists()) ui_->Shutdown();
    host_.reset();
    ui_.reset();
  }

  /// Pages are destroyed before Tk goes; a test's pages override this.
  virtual void DestroyPages() {}

  // --- Driving the UI -------------------------------------------------------

  std::string Var(const std::string& name) { return ui_->GetVar(name).value_or("<unset>"); }
  bool Gridded(const std::string& widget) {
    return Exists(widget) && Call({"winfo", "manager", widget}) == "grid";
  }
  /// The grid row of a placed widget.
  int Row(const std::string& widget) {
    auto info = ui_->SplitList(Call({"grid", "info", widget}));
    for (std::size_t i = 0; i + 1 < info->size(); i += 2)
      if ((*info)[i] == "-row") return std::stoi((*info)[i + 1]);
    return -1;
  }
  /// Whether the scrolled area whose canvas is `canvas` shows the whole of
  /// `widget` now.
  bool InView(const std::string& canvas, const std::string& widget) {
    Call({"update", "idletasks"});
    const auto n = [&](const char* what, const std::string& w) {
      return std::stoi(Call({"winfo", what, w}));
    };
    const int top = n("rooty", canvas);
    const int y = n("rooty", widget);
    return y >= top && y + n("height", widget) <= top + n("height", canvas);
  }
  /// One notch of the wheel over `widget` as X11 reports it: button 4 up,
  /// button 5 down.
  void WheelOver(const std::string& widget, bool down) {
    const std::string button = down ? "5" : "4";
    Call({"event", "generate", widget, "<ButtonPress-" + button + ">"});
    Call({"event", "generate", widget, "<ButtonRelease-" + button + ">"});
  }
  int Column(const std::string& widget) {
    auto info = ui_->SplitList(Call({"grid", "info", widget}));
    for (std::size_t i = 0; i + 1 < info->size(); i += 2)
      if ((*info)[i] == "-column") return std::stoi((*info)[i + 1]);
    return -1;
  }

  // --- The gateway's side -----------------------------------------------------

  /// Fresh requests whose "cmd" is `cmd`, as parsed JSON.
  std::vector<Json> Sent(int cmd) {
    std::vector<Json> out;
    for (auto& r : host_->TakeRequests())
      if (sim::PeekCommand(r) == cmd) out.push_back(Json::parse(r));
    return out;
  }
  /// The commands of the fresh requests, leaving out the controller poll's.
  std::vector<int> SentCommands() { return CommandsOf(host_->TakeRequests(), {11}); }

  std::unique_ptr<SimHost> host_;
};

}  // namespace nivar::testing
