#include "app/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace nivar {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Not a signal number: tells the thread to end.
constexpr char kWatcherQuit = 0;

// The handler's only way out; one StopSignals at a time owns it.
int g_write_end = -1;

extern "C" void OnStopSignal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(g_write_end, &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
  g_write_end = pipe_[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
  watcher_ = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
  if (!watcher_.joinable()) return;
  for (int sig : kStopSignals) std::signal(sig, SIG_DFL);
  [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &kWatcherQuit, 1);
  watcher_.join();
  g_write_end = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void StopSignals::Attach(std::function<void()> end) {
  std::lock_guard<std::mutex> lock(mu_);
  end_ = std::move(end);
  called_ = false;
  if (signal_) CallEnd();
}

void StopSignals::Detach() {
  std::lock_guard<std::mutex> lock(mu_);
  end_ = nullptr;
}

int StopSignals::signal() const {
  std::lock_guard<std::mutex> lock(mu_);
  return signal_;
}

void StopSignals::Watch() {
  for (;;) {
    char byte = kWatcherQuit;
    const ssize_t n = ::read(pipe_[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kWatcherQuit) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (!signal_) signal_ = byte;
    CallEnd();
  }
}

void StopSignals::CallEnd() {
  // A second signal while the end is under way changes nothing.
  if (!end_ || called_) return;
  called_ = true;
  end_();
}

}  // namespace nivar
