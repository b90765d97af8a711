#pragma once
/// Page 1, "1. Plant Configuration": the plant identity, the gateway's fixed
/// facts, its internet status polled every second, and save, erase, export
/// and import of the plant file.

#include <memory>
#include <optional>
#include <string>

#include "pages/page.h"
#include "tk/page_timer.h"

namespace nivar {

class Page1 : public Page {
 public:
  enum class Direction { kFort, kBack };

  explicit Page1(App& app);
  ~Page1() override;

  /// Fills the page from the snapshot, starts the status poll, returns 1.
  int show();
  /// kFort: leaves only when the entries match what the gateway holds.
  /// kBack: empties the entries and leaves.
  bool hide(Direction direct);

  void SaveConfig();
  void Erase();
  void ReadFileConf();
  void SaveFileConf();
  void askfile();
  void hidewin();
  /// One tick of the status poll.
  void foo();

  bool stop_threads() const { return timer_->stop_threads(); }
  void StopThreads() { timer_->Stop(); }
  /// Cancels or waits out the pending tick (the application is ending).
  void ShutdownTimer() { timer_->Shutdown(); }

  // Widget paths, for tests.
  std::string name_entry() const { return W("name"); }
  std::string password_entry() const { return W("password"); }
  std::string category_entry() const { return W("category"); }
  std::string device_entry() const { return W("device"); }
  std::string serial_entry() const { return W("serial"); }
  std::string status_label() const { return W("status"); }
  std::string popup() const { return W("import"); }

 private:
  std::unique_ptr<tk::PageTimer> timer_;
  // The page's own state and helpers follow.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nivar
