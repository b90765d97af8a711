#pragma once
/// Ends the wizard cleanly when the system asks it to stop, as quitting
/// does, instead of letting it be killed with the last edits unsaved.
/// nivar-wizard and nivar-demo make one first thing in main.
///
/// On Linux: SIGINT (Ctrl-C), SIGTERM (a logout, a shutdown) and SIGHUP (its
/// terminal closed). The handler only writes the signal's number to a pipe
/// (all a handler may safely do); a thread of its own reads it and calls the
/// end (stop_signals_posix.cc).
///
/// On Windows: Ctrl-C and Ctrl-Break in a console, the console closed, a
/// logoff or a shutdown (a console control handler), and for a program
/// without a console, as the windowed wizard is, the session's end and a
/// polite close (taskkill without /f) through a hidden window of its own
/// thread. They count as SIGINT (Ctrl-C, Ctrl-Break) and SIGTERM (the rest).
/// For the ends after which Windows ends the process, the handler waits,
/// a few seconds at most, until the wizard has ended (Detach)
/// (stop_signals_win32.cc).
///
/// The end posts its work to the UI thread, the only one that may touch Tcl
/// (App's EndOnSignal). Posted work runs in every event loop, Tk's nested
/// ones included, so a stop also ends a modal box (tk_messageBox waits in
/// one) that is up.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace nivar {

class StopSignals {
 public:
  /// Installs the handlers; a stop that comes before Attach is kept.
  StopSignals();
  /// Puts the default actions back and ends the thread.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// From now on the first stop calls `end`, on the watching thread (at once
  /// when one came already). Once Detach returns it is never called.
  void Attach(std::function<void()> end);
  void Detach();
  /// The first stop signal that came, 0 if none.
  int signal() const;

 private:
  struct Watcher;  // the system's part
  /// A stop came: keeps the first and calls the end.
  void Stop(int sig);
  /// Waits until Detach, or `ms` milliseconds; true when detached.
  bool WaitDetached(int ms);
  void CallEnd();  // mu_ held

  mutable std::mutex mu_;
  std::condition_variable detached_cv_;
  std::function<void()> end_;
  bool called_ = false;
  bool detached_ = false;
  int signal_ = 0;
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace nivar
