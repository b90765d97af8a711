#pragma once
// Waiting in a test for what another thread does: on the event itself, with
// a deadline that only ends a broken build's wait instead of hanging the run.
// No test measures time.

#include <chrono>
#include <functional>
#include <thread>

namespace nivar::testing {

/// Far longer than any wait in a working build takes.
inline constexpr std::chrono::seconds kNeverThisLong{30};

/// Waits, handling no event, until `done` holds; false when it still does
/// not after `limit`.
[[nodiscard]] inline bool WaitUntil(const std::function<bool()>& done,
                                    std::chrono::steady_clock::duration limit = kNeverThisLong) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace nivar::testing
