#pragma once
// What a page test's host records instead of carrying out: the navigation
// buttons' states, the console, and the application's closes, which throw as
// the wizard's do but only note what they would have shown. The login runs
// over its own WebSocket link to `address` (the simulated gateway's); the
// other exchanges are the deriving host's.

#include <stdlib.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "link/snapshot.h"
#include "link/ws_link.h"
#include "pages/host.h"
#include "pages/network_login.h"
#include "pages/session_record.h"
#include "support/temp_folder.h"
#include "tk/ui.h"

namespace nivar::testing {

class RecordingHost : public PageHost {
 public:
  RecordingHost(tk::Ui& ui, PagePeriods periods) : ui_(ui), periods_(periods) {}

  tk::Ui& ui() override { return ui_; }
  const std::string& main_frame() const override { return frame_; }
  DeviceSnapshot& snap() override { return snap_; }
  const std::string& selected_address() const override { return address; }
  LoginResult Login(const std::string& name, const std::string& password) override {
    return LoginOverNetwork(ws, address, name, password, snap_);
  }
  void SetNext(bool enabled) override { next_enabled = enabled; }
  void SetPrev(bool enabled) override { prev_enabled = enabled; }
  std::time_t Now() const override { return std::time(nullptr); }
  const PagePeriods& periods() const override { return periods_; }
  void Console(const std::string& line) override {
    std::lock_guard lock(mu_);
    console_.push_back(line);
  }
  [[noreturn]] void CloseForAction(const std::string& text) override { Close("action: " + text); }
  [[noreturn]] void CloseForError(const std::string& text) override { Close("error: " + text); }
  bool closing() const override { return closing_; }
  SessionRecord& session() override { return session_; }
  std::string link_address() const override { return usb() ? "/dev/pts/sim" : address; }

  PagePeriods& mutable_periods() { return periods_; }
  /// Forgets a close, so one host can serve several runs of an action that
  /// ends the application.
  void ForgetClose() {
    std::lock_guard lock(mu_);
    closes_.clear();
    closing_ = false;
  }
  /// What each close would have shown ("error: Fatal Error 3"), oldest first.
  std::vector<std::string> closes() const {
    std::lock_guard lock(mu_);
    return closes_;
  }
  std::vector<std::string> console() const {
    std::lock_guard lock(mu_);
    return console_;
  }

  bool next_enabled = true;
  bool prev_enabled = true;
  /// The gateway the login goes to, as the selection page would choose it.
  std::string address;
  WsLink ws;

 protected:
  tk::Ui& ui_;
  /// A folder of the test's own, removed with the host: where its backups go.
  testing::TempFolder temp_;
  SessionRecord session_{temp_.path() / "backups"};
  DeviceSnapshot snap_;
  mutable std::mutex mu_;

 private:
  [[noreturn]] void Close(const std::string& what) {
    {
      std::lock_guard lock(mu_);
      closes_.push_back(what);
    }
    closing_ = true;
    throw tk::Closing{};
  }

  const std::string frame_ = ".f";
  PagePeriods periods_;
  std::atomic<bool> closing_{false};
  std::vector<std::string> closes_;
  std::vector<std::string> console_;
};

}  // namespace nivar::testing
