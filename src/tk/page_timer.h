#pragma once
/// The self-re-arming timer of a page that polls (the plant page's status
/// poll, the date page's clock, the controllers page's controller poll).
///
/// A chain of ticks: the first tick runs inside the page's `show`, on the UI
/// thread; each tick that finds `stop_threads` clear runs and arms the next
/// one, which runs `period` later on the timer's own thread. A tick that finds
/// the flag set does nothing and arms nothing, which ends the chain. A page
/// has at most one chain: showing it again while a tick is armed or running
/// runs the first tick again but arms nothing more.
///
/// The tick may do link work (an exchange that takes seconds) on the timer
/// thread; its widget work goes to the UI thread through Ui::Post or
/// Ui::PostAndWait. Because the first tick of a `show` may overlap a tick that
/// is running on the timer thread, a tick must tolerate a second one running
/// beside it.
///
/// A tick that meets the application's close (it throws tk::Closing) ends
/// the chain quietly; the first tick of a `show` passes the close on to the
/// show's caller, so start-up stops there too.
///
/// A page whose tick holds the line for seconds (the controllers page reads
/// 250 controllers in 6.7 s at 115200 baud) has its first tick run on the
/// timer thread too (FirstTick::kOnTimerThread): Start then only makes the
/// next tick due at once, and never runs one itself, so two ticks never
/// overlap.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tk/ui.h"

namespace nivar::tk {

class PageTimer {
 public:
  /// The state of `stop_threads` before the first Start.
  enum class InitialStop { kSet, kClear };
  /// Where the first tick of a Start runs.
  enum class FirstTick { kOnCaller, kOnTimerThread };

  /// `ui` must outlive the timer, or the timer must be shut down first.
  PageTimer(Ui& ui, std::chrono::milliseconds period, std::function<void()> tick,
            InitialStop initial = InitialStop::kSet, FirstTick first = FirstTick::kOnCaller);
  /// Shuts down.
  ~PageTimer();
  PageTimer(const PageTimer&) = delete;
  PageTimer& operator=(const PageTimer&) = delete;

  /// From `show`: clears `stop_threads`, runs one tick at once on the calling
  /// thread and arms the next, unless a chain is already armed or running.
  /// With FirstTick::kOnTimerThread it runs nothing: the timer thread ticks
  /// at once (the armed tick comes due now, or, when one is running, the
  /// next follows it without waiting a period). Does nothing after Shutdown.
  void Start();

  /// Sets `stop_threads`: the tick that comes due next does nothing and the
  /// chain ends there. A tick that is running finishes. Any thread.
  void Stop();

  bool stop_threads() const;

  /// True while a chain is alive: a tick is armed, or running on the timer
  /// thread, or the chain is being started.
  bool Pending() const;

  /// Sets `stop_threads`, cancels the armed tick, waits out a running one and
  /// ends the timer thread; no tick runs afterwards. On the UI thread, work
  /// that the running tick posts meanwhile is run, so a tick waiting in
  /// Ui::PostAndWait cannot deadlock the shutdown. Idempotent.
  void Shutdown();

  /// For tests: runs on the timer thread each time a tick there found
  /// `stop_threads` set, before the chain is ended, so a test can show the
  /// page again at exactly that moment. Set before the first Start.
  void SetChainEndingHook(std::function<void()> hook) { chain_ending_ = std::move(hook); }

 private:
  using Clock = std::chrono::steady_clock;

  enum class TickResult { kStopped, kRan, kClosing };
  /// One tick: nothing when `stop_threads` is set, otherwise the page's tick
  /// (kRan even when the tick failed; kClosing when the application's close
  /// unwound it).
  TickResult RunTick();
  /// Under mu_, after a tick on the timer thread or the first tick of a
  /// chain: arms the next tick or ends the chain.
  void ArmOrEnd(TickResult result);
  void TimerThread();

  Ui& ui_;
  const std::chrono::milliseconds period_;
  const std::function<void()> tick_;
  const FirstTick first_;
  std::function<void()> chain_ending_;

  std::atomic<bool> stop_threads_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool shutdown_ = false;
  bool chain_ = false;  // a tick is armed or running on the timer thread
  bool armed_ = false;
  bool again_ = false;  // a Start came while a tick ran: the next is due at once
  Clock::time_point due_;
  std::atomic<bool> thread_done_{false};
  std::thread thread_;
};

}  // namespace nivar::tk
