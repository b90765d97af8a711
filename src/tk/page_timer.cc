#include "tk/page_timer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace nivar::tk {

PageTimer::PageTimer(Ui& ui, std::chrono::milliseconds period, std::function<void()> tick,
                     InitialStop initial, FirstTick first)
    : ui_(ui),
      period_(period),
      tick_(std::move(tick)),
      first_(first),
      stop_threads_(initial == InitialStop::kSet),
      thread_([this] { TimerThread(); }) {}

PageTimer::~PageTimer() { Shutdown(); }

void PageTimer::Start() {
  if (first_ == FirstTick::kOnTimerThread) {
    {
      std::lock_guard lock(mu_);
      if (shutdown_) return;
      stop_threads_ = false;
      if (!chain_) {
        chain_ = true;
        armed_ = true;
        due_ = Clock::now();
      } else if (armed_) {
        due_ = std::min(due_, Clock::now());
      } else {
        again_ = true;
      }
    }
    cv_.notify_all();
    return;
  }
  bool starts_chain;
  {
    std::lock_guard lock(mu_);
    if (shutdown_) return;
    stop_threads_ = false;
    // Claim the chain before the tick runs, so that a second Start from inside
    // the tick does not arm a second one.
    starts_chain = !chain_;
    chain_ = true;
  }
  const TickResult result = RunTick();
  if (starts_chain) {
    {
      std::lock_guard lock(mu_);
      ArmOrEnd(result);
    }
    cv_.notify_all();
  }
  if (result == TickResult::kClosing) throw Closing{};
}

void PageTimer::ArmOrEnd(TickResult result) {
  // A tick that got past the flag arms the next even if the flag was set
  // meanwhile; that next tick then ends the chain. A tick that found the flag
  // set may have raced a Start that cleared it again and, seeing this chain
  // alive, armed nothing: the page is shown, so the chain goes on.
  const bool go_on =
      result == TickResult::kRan || (result == TickResult::kStopped && !stop_threads_);
  if (go_on && !shutdown_) {
    armed_ = true;
    due_ = again_ ? Clock::now() : Clock::now() + period_;
  } else {
    chain_ = false;
  }
  again_ = false;
}

void PageTimer::Stop() { stop_threads_ = true; }

bool PageTimer::stop_threads() const { return stop_threads_; }

bool PageTimer::Pending() const {
  std::lock_guard lock(mu_);
  return chain_;
}

void PageTimer::Shutdown() {
  {
    std::lock_guard lock(mu_);
    shutdown_ = true;
    armed_ = false;
  }
  stop_threads_ = true;
  cv_.notify_all();
  // A tick that shuts its own timer down cannot wait for itself; whoever
  // destroys the timer later joins the thread.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  ui_.RunPostedUntil([this] { return thread_done_.load(); });
  if (thread_.joinable()) thread_.join();
}

PageTimer::TickResult PageTimer::RunTick() {
  if (stop_threads_) return TickResult::kStopped;
  try {
    tick_();
  } catch (const Closing&) {
    return TickResult::kClosing;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "timer tick: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "timer tick: unknown exception\n");
  }
  return TickResult::kRan;
}

void PageTimer::TimerThread() {
  std::unique_lock lock(mu_);
  while (!shutdown_) {
    if (!armed_) {
      cv_.wait(lock);
      continue;
    }
    if (Clock::now() < due_) {
      cv_.wait_until(lock, due_);
      continue;
    }
    armed_ = false;
    lock.unlock();
    const TickResult result = RunTick();
    if (result == TickResult::kStopped && chain_ending_) chain_ending_();
    lock.lock();
    ArmOrEnd(result);
  }
  chain_ = false;
  armed_ = false;
  lock.unlock();
  thread_done_ = true;
}

}  // namespace nivar::tk
