#pragma once
/// Ends the wizard cleanly on SIGINT (Ctrl-C), SIGTERM (a logout, a
/// shutdown) and SIGHUP (its terminal closed), as quitting does, instead of
/// letting the signal kill it with the last edits unsaved. nivar-wizard and
/// nivar-demo make one first thing in main.
///
/// The handler only writes the signal's number to a pipe (all a handler may
/// safely do); a thread of its own reads it and calls the end, which posts
/// its work to the UI thread, the only one that may touch Tcl (App's
/// EndOnSignal). Posted work runs in every event loop, Tk's nested ones
/// included, so a signal also ends a modal box (tk_messageBox waits in one)
/// that is up.

#include <functional>
#include <mutex>
#include <thread>

namespace nivar {

class StopSignals {
 public:
  /// Installs the handlers; a signal that comes before Attach is kept.
  StopSignals();
  /// Puts the default actions back and ends the thread.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// From now on the first stop signal calls `end`, on the signal thread
  /// (at once when one came already). Once Detach returns it is never called.
  void Attach(std::function<void()> end);
  void Detach();
  /// The first stop signal that came, 0 if none.
  int signal() const;

 private:
  void Watch();
  void CallEnd();  // mu_ held

  int pipe_[2] = {-1, -1};
  mutable std::mutex mu_;
  std::function<void()> end_;
  bool called_ = false;
  int signal_ = 0;
  std::thread watcher_;
};

}  // namespace nivar
