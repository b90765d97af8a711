#pragma once
// A fresh interpreter and main window per test. Tk needs a display: the tests
// run under xvfb-run and skip without one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tk/ui.h"

namespace nivar::tk {

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) {
      GTEST_SKIP() << "DISPLAY is not set; run the Tk tests under xvfb-run";
    }
    std::string err;
    ui_ = Ui::Create(&err);
    ASSERT_TRUE(ui_) << err;
  }

  // Handles events on the UI thread until `done` holds. The cap only keeps a
  // broken build from hanging the run; no test measures time.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + kPumpCap;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      if (!ui_->DoOneEvent(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Waits for another thread without handling any event on the UI thread.
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + kPumpCap;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Keeps the event loop going for a while, for checks that something does
  // not happen.
  void PumpFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
  }

  static constexpr std::chrono::seconds kPumpCap{20};
  std::unique_ptr<Ui> ui_;
};

}  // namespace nivar::tk
