#pragma once
/// Page 1, "1. Plant Configuration": the plant identity, the gateway's fixed
/// facts, its internet status polled every second, and save, erase, export
/// and import of the plant file.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pages/aside_work.h"
#include "pages/page.h"
#include "pages/plant_file_popup.h"
#include "protocol/wire.h"
#include "tk/page_timer.h"

namespace nivar {

class Page1 : public Page {
 public:
  enum class Direction { kFort, kBack };

  explicit Page1(PageHost& host);
  ~Page1() override;

  /// Fills the page from the snapshot, starts the status poll, returns 1.
  int show();
  /// kFort: leaves only when the entries match what the gateway holds.
  /// kBack: empties the entries and leaves.
  bool hide(Direction direct);

  /// The four buttons. Their exchanges run off the UI thread; meanwhile the
  /// page is busy: its buttons and the navigation are disabled.
  void SaveConfig();
  void Erase();
  /// The plant file's export and import: see PlantFilePopup.
  void ReadFileConf();
  void SaveFileConf();
  void askfile();
  void hidewin();
  /// Whether a button's exchanges are under way.
  bool busy() const;
  /// One tick of the status poll.
  void foo();

  bool stop_threads() const { return timer_->stop_threads(); }
  void StopThreads() { timer_->Stop(); }
  /// Cancels or waits out the pending tick (the application is ending).
  void ShutdownTimer() { timer_->Shutdown(); }
  /// Whether the status poll's chain is alive (for tests).
  bool timer_pending() const { return timer_->Pending(); }

  // Widget paths, for tests.
  std::string name_entry() const { return W("name"); }
  std::string password_entry() const { return W("password"); }
  std::string category_entry() const { return W("category"); }
  std::string device_entry() const { return W("device"); }
  std::string serial_entry() const { return W("serial"); }
  std::string status_label() const { return W("status"); }
  const std::string& popup() const { return popup_->popup(); }
  std::string sync_check() const { return W("sync"); }
  std::string vendor_label() const { return W("vendor"); }
  std::string plant_id_label() const { return W("plantid"); }
  std::string build_label() const { return W("build"); }
  std::string reset_label() const { return W("reset"); }
  std::string mac_label() const { return W("mac"); }
  std::string erase_button() const { return W("buttons.erase"); }
  std::string save_button() const { return W("buttons.save"); }
  std::string upload_button() const { return W("buttons.upload"); }
  std::string export_button() const { return W("buttons.export"); }
  std::string popup_name_entry() const { return popup_->popup_name_entry(); }
  std::string popup_password_entry() const { return popup_->popup_password_entry(); }
  std::string select_file_button() const { return popup_->select_file_button(); }
  std::string upload_config_button() const { return popup_->upload_config_button(); }

 private:
  void Build();
  void BuildButtons();
  /// Sets the status line for `code`; no code yet leaves it blank. UI thread.
  void ShowStatus(const std::optional<Json>& code);
  /// Makes the "arg" of a command-19 reply the new plant information. False
  /// when the reply cannot be read (the snapshot is then unchanged).
  bool TakePlant(const std::string& reply);
  /// Whether Plant Name and Password still hold what the gateway has.
  bool CredentialsSaved();
  /// Backs the gateway up before `write` goes out (asking the installer when
  /// no backup can be written), records `write` in the backup and runs
  /// `next`; nothing more when the installer declined to write without one.
  void BackupThen(const std::string& write, std::function<void()> next);
  /// The backup itself, once the replies it keeps are fresh.
  void MakeBackupThen(const std::string& write, std::function<void()> next);
  /// Runs `work` (exchanges only) off the UI thread with the page busy, then
  /// `then` on the UI thread; the page stays busy while `then` starts more.
  void Aside(std::function<void()> work, std::function<void()> then);
  /// What an aside exchange threw, for the console (a close says its own).
  void Report(std::exception_ptr failure);
  void SetBusy(bool busy);
  void EndBusy();
  /// Applies the save's rules to the entries, marking each; true when all pass.
  bool Validate();
  void ClearEntries(bool all);

  std::unique_ptr<tk::PageTimer> timer_;
  // The page's own state and helpers follow.
  struct State;
  std::unique_ptr<State> state_;
  std::unique_ptr<PlantFilePopup> popup_;
  bool chained_ = false;  // an aside's `then` started the next aside
  bool leaving_ = false;  // the destructor has begun: follow-ups are dropped
  // Last: its thread is waited out before the state it reports to goes.
  std::unique_ptr<AsideWork> work_;
};

/// The status line's text for the "response" value of a command-30 reply:
/// 0, -1, -2 and -3 have their own texts; any other value (another integer,
/// text, a fraction such as -3.0, null) is an unknown code, "boo".
const char* StatusText(const Json& response);

}  // namespace nivar
