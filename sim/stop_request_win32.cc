// The console's Ctrl-C, Ctrl-Break and close, through SetConsoleCtrlHandler.
// The handler runs on a thread of the system's: it only tells the main
// thread. For a closing console (or logoff, shutdown) Windows ends the
// process once the handler returns, so there it waits, a little less than
// the time Windows allows, for the program to clean up.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sim/stop_request.h"

namespace nivar::sim {
namespace {

// Windows ends a process whose handler has not returned after 5 seconds.
constexpr auto kCleanUpAllowance = std::chrono::milliseconds(4500);

std::mutex mu;
std::condition_variable changed;
bool asked = false;
bool cleaned_up = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  std::unique_lock lock(mu);
  asked = true;
  changed.notify_all();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    changed.wait_for(lock, kCleanUpAllowance, [] { return cleaned_up; });
  return TRUE;
}

}  // namespace

StopRequest::StopRequest() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

StopRequest::~StopRequest() {
  {
    std::lock_guard lock(mu);
    cleaned_up = true;
  }
  changed.notify_all();
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

void StopRequest::Wait() {
  std::unique_lock lock(mu);
  changed.wait(lock, [] { return asked; });
}

}  // namespace nivar::sim
