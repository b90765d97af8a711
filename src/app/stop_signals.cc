/*
 * Passes the first stop to the attached callback at most once per Attach, whichever of the two
 * comes first, with one mutex over all the state they share.
 */
#include "app/stop_signals.h"

#include <chrono>

namespace nivar {

void StopSignals::Attach(std::function<void()> end) {
  std::lock_guard<std::mutex> lock(mu_);
  end_ = std::move(end);
  called_ = false;
  detached_ = false;
  if (signal_) CallEnd();
}

void StopSignals::Detach() {
  // CallEnd runs the callback with mu_ held, so this lock waits out a call under way.
  std::lock_guard<std::mutex> lock(mu_);
  end_ = nullptr;
  detached_ = true;
  detached_cv_.notify_all();
}

int StopSignals::signal() const {
  std::lock_guard<std::mutex> lock(mu_);
  return signal_;
}

void StopSignals::Stop(int sig) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!signal_) signal_ = sig;
  CallEnd();
}

bool StopSignals::WaitDetached(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return detached_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return detached_; });
}

void StopSignals::CallEnd() {
  // A second stop while the end is under way changes nothing.
  if (!end_ || called_) return;
  called_ = true;
  // Runs under mu_, which is not recursive: the callback must not call back into this object.
  end_();
}

}  // namespace nivar
