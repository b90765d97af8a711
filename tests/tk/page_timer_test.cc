#include "tk/page_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui_fixture.h"

namespace nivar::tk {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Short, so the tests run quickly; nothing below depends on its length.
constexpr std::chrono::milliseconds kPeriod{20};

// Suite name starts with tk_ so that `ctest -R tk_` picks it out.
class tk_PageTimer : public UiFixture {};

TEST_F(tk_PageTimer, FirstTickRunsInsideStartLaterTicksOnTheTimerThread) {
  std::mutex mu;
  std::vector<std::thread::id> ticks;
  ui_->Call({"ttk::label", ".clock"});
  // Like the date page's clock: each tick hands its text to the UI thread.
  PageTimer timer(*ui_, kPeriod, [&] {
    std::size_t n;
    {
      std::lock_guard lock(mu);
      ticks.push_back(std::this_thread::get_id());
      n = ticks.size();
    }
    ui_->PostAndWait([&, n] { ui_->Call({".clock", "configure", "-text", std::to_string(n)}); });
  });
  EXPECT_TRUE(timer.stop_threads());
  EXPECT_FALSE(timer.Pending());

  timer.Start();
  EXPECT_FALSE(timer.stop_threads());
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], std::this_thread::get_id());
  }
  EXPECT_EQ(ui_->Call({".clock", "cget", "-text"}), "1");

  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard lock(mu);
    return ticks.size() >= 4;
  }));
  timer.Shutdown();
  std::lock_guard lock(mu);
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_NE(ticks[i], std::this_thread::get_id()) << "tick " << i + 1;
  }
  EXPECT_EQ(ui_->Call({".clock", "cget", "-text"}), std::to_string(ticks.size()));
}

TEST_F(tk_PageTimer, StopEndsTheChainAndStartBeginsAFreshOne) {
  std::atomic<int> ticks{0};
  PageTimer timer(*ui_, kPeriod, [&] { ++ticks; });
  timer.Start();
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));

  // The flag may be set from a thread that raises a fatal error.
  std::thread([&] { timer.Stop(); }).join();
  const int at_stop = ticks;
  EXPECT_TRUE(timer.stop_threads());
  ASSERT_TRUE(PumpUntil([&] { return !timer.Pending(); }));
  const int at_end = ticks;
  EXPECT_LE(at_end, at_stop + 1);  // only a tick that had already begun finishes
  PumpFor(kPeriod * 5);
  EXPECT_EQ(ticks, at_end);

  timer.Start();
  EXPECT_EQ(ticks, at_end + 1);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= at_end + 3; }));
}

// The refresh at the end of a save shows the page again while its poll is
// armed or running: that must not start a second chain of ticks.
TEST_F(tk_PageTimer, ShowingAgainKeepsOneChain) {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int inline_ticks = 0, timer_ticks = 0, in_timer_tick = 0, most_in_timer_tick = 0;
  PageTimer timer(*ui_, kPeriod, [&] {
    std::unique_lock lock(mu);
    if (ui_->IsUiThread()) {
      ++inline_ticks;
      return;
    }
    ++timer_ticks;
    most_in_timer_tick = std::max(most_in_timer_tick, ++in_timer_tick);
    cv.wait(lock, [&] { return open; });  // a long exchange
    --in_timer_tick;
  });
  const auto locked = [&](auto read) {
    std::lock_guard lock(mu);
    return read();
  };

  timer.Start();
  timer.Start();  // while the next tick is armed
  ASSERT_TRUE(WaitUntil([&] { return locked([&] { return in_timer_tick == 1; }); }));
  timer.Start();  // while a tick is running on the timer thread
  timer.Stop();
  timer.Start();  // hidden and shown again before the running tick ends
  EXPECT_EQ(locked([&] { return inline_ticks; }), 4);
  PumpFor(kPeriod * 10);  // room for a second chain to show itself
  EXPECT_EQ(locked([&] { return most_in_timer_tick; }), 1);

  {
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  ASSERT_TRUE(PumpUntil([&] { return locked([&] { return timer_ticks >= 4; }); }));
  timer.Shutdown();
  EXPECT_EQ(locked([&] { return most_in_timer_tick; }), 1);
}

// The page is hidden, and shown again at the very moment the timer thread's
// tick has found the flag set and is about to end the chain. The show sees a
// chain alive and arms nothing of its own, so the old chain must go on: one
// chain keeps running, never none.
TEST_F(tk_PageTimer, ShowAtTheEndOfTheOldChainKeepsItRunning) {
  std::atomic<int> ticks{0};
  PageTimer timer(*ui_, kPeriod, [&] { ++ticks; });
  std::atomic<bool> shown_again{false};
  timer.SetChainEndingHook([&] {
    if (shown_again) return;
    ui_->PostAndWait([&] { timer.Start(); });  // the show, on the UI thread
    shown_again = true;
  });
  timer.Start();
  timer.Stop();  // hidden: the armed tick finds the flag set
  ASSERT_TRUE(PumpUntil([&] { return shown_again.load(); }));
  const int at_show = ticks;
  EXPECT_TRUE(PumpUntil([&] { return ticks >= at_show + 3; }));
  EXPECT_TRUE(timer.Pending());
  EXPECT_FALSE(timer.stop_threads());
  timer.Shutdown();
}

// A tick that meets the application's close ends its chain quietly; the
// first tick of a show passes the close on to the show's caller.
TEST_F(tk_PageTimer, ClosingEndsTheChain) {
  std::atomic<int> ticks{0};
  std::atomic<bool> closing{false};
  PageTimer timer(*ui_, kPeriod, [&] {
    ++ticks;
    if (closing) throw Closing{};
  });
  testing::internal::CaptureStderr();
  timer.Start();
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
  closing = true;
  ASSERT_TRUE(PumpUntil([&] { return !timer.Pending(); }));
  const int at_end = ticks;
  PumpFor(kPeriod * 5);
  EXPECT_EQ(ticks, at_end);
  EXPECT_THROW(timer.Start(), Closing);
  EXPECT_FALSE(timer.Pending());
  timer.Shutdown();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(tk_PageTimer, ShutdownLeavesNothingPending) {
  std::atomic<int> ticks{0};
  PageTimer timer(
      *ui_, kPeriod, [&] { ++ticks; }, PageTimer::InitialStop::kClear);
  EXPECT_FALSE(timer.stop_threads());
  EXPECT_FALSE(timer.Pending());
  timer.Start();
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
  timer.Shutdown();
  EXPECT_TRUE(timer.stop_threads());
  EXPECT_FALSE(timer.Pending());
  const int at_shutdown = ticks;
  timer.Start();  // a show during the close starts nothing

  // Shut down right after the first tick: the armed one never fires.
  std::atomic<int> armed_ticks{0};
  PageTimer armed(*ui_, kPeriod, [&] { ++armed_ticks; });
  armed.Start();
  armed.Shutdown();
  EXPECT_FALSE(armed.Pending());

  PumpFor(kPeriod * 5);
  EXPECT_EQ(ticks, at_shutdown);
  EXPECT_EQ(armed_ticks, 1);
}

// The UI thread shuts the timer down while a tick waits for the UI thread:
// the shutdown must carry out the tick's widget work, not deadlock.
TEST_F(tk_PageTimer, ShutdownWhileATickWaitsForTheUi) {
  ui_->Call({"ttk::label", ".status"});
  std::atomic<int> widget_work{0};
  PageTimer timer(*ui_, kPeriod, [&] {
    if (ui_->IsUiThread()) return;
    ui_->PostAndWait([&] {
      ++widget_work;
      ui_->Call({".status", "configure", "-text", "boo"});
    });
  });
  timer.Start();
  ASSERT_TRUE(WaitUntil([&] { return ui_->PendingPosts() == 1; }));  // no event handled
  timer.Shutdown();
  EXPECT_EQ(widget_work, 1);
  EXPECT_FALSE(timer.Pending());
  EXPECT_EQ(ui_->Call({".status", "cget", "-text"}), "boo");
}

TEST_F(tk_PageTimer, NoTickTouchesAWidgetAfterTheWindowIsGone) {
  ui_->Call({"ttk::label", ".clock"});
  std::atomic<int> widget_work{0}, refused{0};
  PageTimer timer(*ui_, kPeriod, [&] {
    const bool posted = ui_->Post([&] {
      ++widget_work;
      ui_->Call({".clock", "configure", "-text", "Mon, 07 Dec 2020 14:05:09"});
    });
    if (!posted) ++refused;
  });
  timer.Start();
  ASSERT_TRUE(PumpUntil([&] { return widget_work >= 3; }));

  testing::internal::CaptureStderr();
  ui_->Call({"destroy", "."});
  const int at_close = widget_work;
  // The flag was left clear, so the chain goes on; its posts are refused.
  const bool ticked_on = WaitUntil([&] { return refused >= 3; });
  ui_->Update();
  timer.Shutdown();
  const std::string console = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(ticked_on);
  EXPECT_EQ(widget_work, at_close);
  EXPECT_THAT(console, Not(HasSubstr("invalid command name")));
}

TEST_F(tk_PageTimer, FailingTickIsWrittenToStderrAndThePollGoesOn) {
  std::atomic<int> ticks{0};
  PageTimer timer(*ui_, kPeriod, [&] {
    ++ticks;
    throw std::runtime_error("connection dropped");
  });
  testing::internal::CaptureStderr();
  timer.Start();
  const bool went_on = PumpUntil([&] { return ticks >= 3; });
  timer.Shutdown();
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(went_on);
  EXPECT_THAT(console, HasSubstr("timer tick: connection dropped"));
}

}  // namespace
}  // namespace nivar::tk
