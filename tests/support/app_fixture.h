#pragma once
// The real wizard, in-process, against the simulated gateway on a
// pseudo-terminal, its dialogs answered as WindowTest says.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "pages/widgets.h"
#include "protocol/wire.h"
#include "sim/pty_server.h"
#include "support/temp_folder.h"
#include "tk/ui.h"
#include "window_test.h"

namespace nivar::testing {

class AppFixture : public WindowTest {
 protected:
  /// Whether SetUp starts the wizard (a test of start-up itself starts it).
  virtual bool AutoStart() const { return true; }
  /// Whether the port list offers the simulated gateway's USB port.
  virtual bool OfferGateway() const { return true; }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run";
    ASSERT_NO_FATAL_FAILURE(LoadModel());
    std::string err;
    server_ = std::make_unique<sim::PtyServer>(*model_);
    ASSERT_TRUE(server_->Start(&err)) << err;
    ASSERT_NO_FATAL_FAILURE(CreateUi());

    App::Options& options = options_;
    const std::string path = server_->pty_path();
    const bool offer = OfferGateway();
    options.enumerate = [path, offer] {
      std::vector<SerialPortInfo> ports{{"/dev/ttyS0", "built-in", "n/a"}};
      if (offer) ports.push_back({path, "gateway", "USB VID:PID=0483:5740 SER=T1"});
      return ports;
    };
    // Backups and reports go to a folder of the test's own, never the
    // user's.
    ASSERT_FALSE(temp_.path().empty());
    data_ = temp_.path();
    options.backups_root = data_ / "backups";
    options.drafts_root = data_ / "drafts";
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

  /// The wizard's options with one gateway port listed that cannot be opened
  /// (no such device), so that start-up keeps a port problem.
  App::Options RefusedPortOptions() const {
    App::Options o = options_;
    o.enumerate = [] {
      return std::vector<SerialPortInfo>{
          {"/dev/nivar-no-such-port", "gateway", "USB VID:PID=0483:5740 SER=T2"}};
    };
    return o;
  }

  // --- Driving the UI -------------------------------------------------------

  void Next() { Invoke(app_->b1); }
  void Prev() { Invoke(app_->b2); }
  std::string Style(const std::string& widget) { return StyleOf(*ui_, widget); }
  bool Enabled(const std::string& widget) { return IsEnabled(*ui_, widget); }
  bool Mapped(const std::string& widget) {
    return ui_->Call({"winfo", "manager", widget}) == "grid";
  }

  void PumpFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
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

  std::unique_ptr<sim::PtyServer> server_;
  std::unique_ptr<App> app_;
  std::vector<std::chrono::milliseconds> waits_;
  std::vector<std::string> console_;
  std::function<std::time_t()> now_;  // set before SetUp to pin the PC's clock
  App::Options options_;              // what SetUp gave the App
  std::size_t seen_ = 0;
  testing::TempFolder temp_;
  std::filesystem::path data_;  // the test's own data folder: temp_'s
};

}  // namespace nivar::testing
