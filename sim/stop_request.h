#pragma once
/// How nivar-gateway-sim is told to stop: SIGINT or SIGTERM on Linux;
/// Ctrl-C, Ctrl-Break or the console window closing on Windows. The
/// program waits for it on its main thread and then cleans up (the
/// announcer's goodbye, the servers' threads) before it ends.
/// stop_request_posix.cc and stop_request_win32.cc implement it.

namespace nivar::sim {

class StopRequest {
 public:
  /// From now on a stop is held for Wait instead of ending the program.
  /// Made before any other thread starts: on Linux the threads inherit the
  /// blocked signals, so only Wait sees them.
  StopRequest();
  /// The program has cleaned up: a console that is closing may end it now.
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  /// Returns once a stop has been asked for.
  void Wait();
};

}  // namespace nivar::sim
