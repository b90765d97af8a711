#pragma once
/// Page 2, "2. Date and Time": the gateway's clock running on screen, and the
/// daylight-saving rule, time zone and cloud sync written with the PC's time.

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apply/clock_settings.h"
#include "pages/page.h"
#include "tk/page_timer.h"

namespace nivar {

class Page2 : public Page {
 public:
  explicit Page2(PageHost& host);
  ~Page2() override;

  /// Fills the page from the snapshot, starts the clock, returns 2.
  int show();
  /// Always leaves.
  void hide();
  /// The command-14 message: the PC's time now and the chosen settings. The
  /// caller sends it at once, so from here on the clock shown is the PC's.
  std::string configure();
  /// The settings command 14 will carry, as the page holds them now. UI
  /// thread; the apply page reads them before its write starts and makes the
  /// message when the clock's turn comes (ClockMessage).
  ClockSettings Settings();
  /// The gateway's clock has been set to the PC's: the clock shown follows
  /// the PC from now on. UI thread.
  void ClockWritten();
  /// One clock tick.
  void foo();

  bool stop_threads() const { return timer_->stop_threads(); }
  void StopThreads() { timer_->Stop(); }
  void ShutdownTimer() { timer_->Shutdown(); }

  // Widget paths and Tk variables, for tests.
  std::string clock_label() const { return W("clock"); }
  std::string dst_menu() const { return W("dst"); }
  std::string zone_menu() const { return W("zone"); }
  std::string sync_box() const { return W("sync"); }
  std::string set_button() const { return W("set"); }
  const std::string& dst_var() const;
  const std::string& zone_var() const;
  const std::string& sync_var() const;

 private:
  void Build();
  void ShowClock(const std::string& text);
  /// The "rtc_dst" to send (0 to 3): the chosen rule, else the gateway's own
  /// when it is one of the four, else 0 ("Off").
  int DstToSend();

  std::unique_ptr<tk::PageTimer> timer_;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nivar
