/*
 * Runs the browser for a bounded time while its callbacks fill the result under one mutex. The
 * calling thread waits on the condition variable, closes the browser, and only then tidies and
 * sorts the result without the lock.
 */
#include "ctl/lan_search.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ctl/target.h"
#include "link/browse.h"

namespace nivar::ctl {

LanSearch SearchLan(double wait_seconds, int expect) {
  std::mutex mu;
  std::condition_variable cv;
  LanSearch result;
  bool searching = false;  // whether some interface was ever searched

  GatewayBrowser browser(
      [&](const std::string& name, const std::string& address) {
        std::lock_guard<std::mutex> lock(mu);
        result.found.push_back({name, address});
        cv.notify_all();
      },
      [&](const BrowseStatus& status) {
        std::lock_guard<std::mutex> lock(mu);
        if (!status.interfaces.empty()) searching = true;
        result.problem = status.problem;
      });
  std::string err;
  if (!browser.Start(&err)) {
    result.problem = err;
    return result;
  }
  {
    // The lock goes with this block, so Close runs with the mutex free for a callback still
    // waiting on it.
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::duration<double>(wait_seconds), [&] {
      // With expect at 0 or below this stays false and the whole time is waited.
      return expect > 0 && result.found.size() >= static_cast<std::size_t>(expect);
    });
  }
  browser.Close();  // no callback runs after this

  // An interface that came up during the search makes an early problem moot.
  if (searching) result.problem.clear();
  std::sort(
      result.found.begin(), result.found.end(),
      [](const FoundGateway& a, const FoundGateway& b) { return WhereLess(a.address, b.address); });
  return result;
}

}  // namespace nivar::ctl
