#pragma once
// The real wizard, in-process, against the simulated gateway on a
// pseudo-terminal. Tk's dialogs are replaced at the Tcl level by procedures
// that record each call and give the next queued answer, so a test can press
// any button and see exactly which box or file dialog came up.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "link/wire.h"
#include "pages/widgets.h"
#include "sim/pty_server.h"
#include "tk/ui.h"

namespace nivar::testing {

class AppFixture : public ::testing::Test {
 protected:
  /// The simulator's state file, from sim/examples/.
  virtual std::string StateFile() const { return "small.json"; }
  /// Changes to the simulator's state before the wizard starts.
  virtual void EditState(Json& /*state*/) {}
  /// Whether SetUp starts the wizard (a test of start-up itself starts it).
  virtual bool AutoStart() const { return true; }
  /// Whether the port list offers the simulated gateway's USB port.
  virtual bool OfferGateway() const { return true; }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run";
    std::string err;
    auto file = sim::GatewayModel::FromFile(
        std::string(NIVAR_SOURCE_DIR "/sim/examples/") + StateFile(), &err);
    ASSERT_TRUE(file) << err;
    Json state = file->state();
    EditState(state);
    auto model = sim::GatewayModel::FromJson(state, &err);
    ASSERT_TRUE(model) << err;
    model_ = std::make_unique<sim::GatewayModel>(std::move(*model));
    server_ = std::make_unique<sim::PtyServer>(*model_);
    ASSERT_TRUE(server_->Start(&err)) << err;
    ui_ = tk::Ui::Create(&err);
    ASSERT_TRUE(ui_) << err;
    InstallDialogs();

    App::Options& options = options_;
    const std::string path = server_->pty_path();
    const bool offer = OfferGateway();
    options.enumerate = [path, offer] {
      std::vector<SerialPortInfo> ports{{"/dev/ttyS0", "built-in", "n/a"}};
      if (offer) ports.push_back({path, "gateway", "USB VID:PID=0483:5740 SER=T1"});
      return ports;
    };
    options.sleep = [this](std::chrono::milliseconds d) { waits_.push_back(d); };
    options.console = [this](const std::string& line) { console_.push_back(line); };
    // Short timer periods: a test waits for the ticks it needs, never
    // through the wizard's real seconds.
    options.periods = kTestPeriods;
    // These tests run on the machine's own network: no mDNS browse there.
    // The network page tests browse inside a namespace of their own.
    options.browse_network = false;
    if (now_) options.now = now_;
    app_ = std::make_unique<App>(*ui_, options);
    if (AutoStart()) {
      ASSERT_TRUE(app_->Start());
      ASSERT_EQ(app_->visible, 1);
    }
  }

  void TearDown() override {
    if (ui_ && ui_->MainWindowExists()) ui_->Shutdown();
    app_.reset();
    ui_.reset();
    if (server_) server_->Stop();
  }

  // --- Driving the UI -------------------------------------------------------

  std::string Call(const Words& words) { return ui_->Call(words); }
  void Invoke(const std::string& button) { ui_->Call({button, "invoke"}); }
  void Next() { Invoke(app_->b1); }
  void Prev() { Invoke(app_->b2); }
  std::string Text(const std::string& entry) { return EntryText(*ui_, entry); }
  void Type(const std::string& entry, const std::string& text) { SetEntryText(*ui_, entry, text); }
  std::string Style(const std::string& widget) { return StyleOf(*ui_, widget); }
  std::string Cget(const std::string& widget, const std::string& option) {
    return ui_->Call({widget, "cget", option});
  }
  bool Enabled(const std::string& widget) { return IsEnabled(*ui_, widget); }
  bool Mapped(const std::string& widget) {
    return ui_->Call({"winfo", "manager", widget}) == "grid";
  }

  // Handles events until `done` holds (false after a generous cap, so a broken
  // build fails instead of hanging; no test measures time).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      if (!ui_->MainWindowExists() || !ui_->DoOneEvent(false))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void PumpFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
  }

  // --- Dialogs ----------------------------------------------------------------

  /// Queues the answer of the next dialog ("ok", "cancel", a file path, or ""
  /// for a cancelled file dialog). Without one, a message box answers "ok"
  /// and a file dialog is cancelled.
  void Answer(const std::string& answer) { ui_->Call({"lappend", "::test::answers", answer}); }

  /// Every dialog opened so far: {"tk_messageBox", "-type", "ok", ...}.
  std::vector<Words> Dialogs() {
    std::vector<Words> out;
    auto calls = ui_->SplitList(ui_->Call({"set", "::test::calls"}));
    for (const auto& c : *calls) out.push_back(*ui_->SplitList(c));
    return out;
  }
  void ClearDialogs() { ui_->Call({"set", "::test::calls", ""}); }

  /// The value of `option` in a recorded dialog call, or "" when absent.
  static std::string Option(const Words& call, const std::string& option) {
    for (std::size_t i = 1; i + 1 < call.size(); i += 2)
      if (call[i] == option) return call[i + 1];
    return "";
  }

  // --- The gateway's side -----------------------------------------------------

  /// Request messages the simulated gateway received since the last call.
  std::vector<std::string> TakeRequests() {
    auto all = server_->requests();
    std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  /// Fresh requests whose "cmd" is `cmd`.
  std::vector<std::string> TakeRequests(int cmd) {
    std::vector<std::string> out;
    for (auto& r : TakeRequests())
      if (sim::PeekCommand(r) == cmd) out.push_back(r);
    return out;
  }

  static constexpr PagePeriods kTestPeriods{
      std::chrono::milliseconds(20), std::chrono::milliseconds(20), std::chrono::milliseconds(50)};

  std::unique_ptr<sim::GatewayModel> model_;
  std::unique_ptr<sim::PtyServer> server_;
  std::unique_ptr<tk::Ui> ui_;
  std::unique_ptr<App> app_;
  std::vector<std::chrono::milliseconds> waits_;
  std::vector<std::string> console_;
  std::function<std::time_t()> now_;  // set before SetUp to pin the PC's clock
  App::Options options_;              // what SetUp gave the App
  std::size_t seen_ = 0;

 private:
  void InstallDialogs() {
    ui_->EvalLiteral(R"tcl(
      namespace eval ::test { variable calls {}; variable answers {} }
      proc ::test::next {fallback} {
        variable answers
        if {[llength $answers] == 0} { return $fallback }
        set a [lindex $answers 0]
        set answers [lrange $answers 1 end]
        return $a
      }
      proc ::tk_messageBox {args} {
        lappend ::test::calls [linsert $args 0 tk_messageBox]
        return [::test::next ok]
      }
      proc ::tk_getSaveFile {args} {
        lappend ::test::calls [linsert $args 0 tk_getSaveFile]
        return [::test::next {}]
      }
      proc ::tk_getOpenFile {args} {
        lappend ::test::calls [linsert $args 0 tk_getOpenFile]
        return [::test::next {}]
      }
    )tcl");
  }
};

}  // namespace nivar::testing
