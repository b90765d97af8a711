#pragma once
/// Page 2, "2. Date and Time": the gateway's clock running on screen, and the
/// daylight-saving rule, time zone and cloud sync written with the PC's time.

#include <memory>
#include <string>

#include "pages/page.h"
#include "tk/page_timer.h"

namespace nivar {

class Page2 : public Page {
 public:
  explicit Page2(App& app);
  ~Page2() override;

  /// Fills the page from the snapshot, starts the clock, returns 2.
  int show();
  /// Always leaves.
  void hide();
  /// Sends command 14 with the PC's time and the chosen settings.
  void configure();
  /// One clock tick.
  void foo();

  bool stop_threads() const { return timer_->stop_threads(); }
  void StopThreads() { timer_->Stop(); }
  void ShutdownTimer() { timer_->Shutdown(); }

 private:
  std::unique_ptr<tk::PageTimer> timer_;
  struct State;
  std::unique_ptr<State> state_;
};

/// The time-zone label for an offset in minutes: -210 -> "UTC-03:30".
std::string TimeZoneLabel(long long minutes);

}  // namespace nivar
