// The stop signals on Linux: SIGINT, SIGTERM and SIGHUP, through a pipe to a
// thread of their own.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "app/stop_signals.h"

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

struct StopSignals::Watcher {
  int pipe[2] = {-1, -1};
  std::thread thread;
};

StopSignals::StopSignals() : watcher_(std::make_unique<Watcher>()) {
  Watcher& w = *watcher_;
  if (::pipe2(w.pipe, O_CLOEXEC) != 0) return;
  g_write_end = w.pipe[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
  w.thread = std::thread([this, read_end = w.pipe[0]] {
    for (;;) {
      char byte = kWatcherQuit;
      const ssize_t n = ::read(read_end, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kWatcherQuit) return;
      Stop(byte);
    }
  });
}

StopSignals::~StopSignals() {
  Watcher& w = *watcher_;
  if (!w.thread.joinable()) return;
  for (int sig : kStopSignals) std::signal(sig, SIG_DFL);
  [[maybe_unused]] const ssize_t n = ::write(w.pipe[1], &kWatcherQuit, 1);
  w.thread.join();
  g_write_end = -1;
  ::close(w.pipe[0]);
  ::close(w.pipe[1]);
}

}  // namespace nivar
