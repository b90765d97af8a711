#pragma once
/// Page 2, "2. Date and Time": the gateway's clock running on screen, and the
/// daylight-saving rule, time zone and cloud sync written with the PC's time.

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pages/page.h"
#include "tk/page_timer.h"

namespace nivar {

/// What command 14 carries besides the time.
struct ClockSettings {
  int dst = 0;              // "rtc_dst", 0 to 3
  std::optional<int> zone;  // "time_zone" in minutes; none: not sent
  bool sync = false;        // "sync_clock_with_cloud"
};

/// The command-14 wire text for `settings` and the PC's time `now` (local
/// time, weekday counted from Monday). Any thread.
std::string ClockMessage(const ClockSettings& settings, std::time_t now);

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

/// The time-zone label for an offset in minutes: -210 -> "UTC-03:30".
std::string TimeZoneLabel(long long minutes);

/// The minutes of a time-zone label: the menu's own labels by their table,
/// any other label in the form TimeZoneLabel writes (a zone the gateway
/// reported that the menu does not list) by its digits. nullopt for anything
/// else, the empty selection included.
std::optional<long long> TimeZoneMinutes(std::string_view label);

}  // namespace nivar
