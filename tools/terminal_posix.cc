#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "terminal.h"

namespace nivarctl {

namespace {

// The terminal's settings while the password is typed without echo, so that
// Ctrl-C (or another ending signal) gives the echo back before the program
// ends.
termios g_saved_terminal{};
volatile std::sig_atomic_t g_echo_off = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreEchoAndEnd(int sig) {
  if (g_echo_off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool ErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

std::optional<std::string> ReadTerminalLine(bool hidden) {
  const bool restore = hidden && tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0;
  if (restore) {
    for (int sig : kEndingSignals) std::signal(sig, RestoreEchoAndEnd);
    termios quiet = g_saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    g_echo_off = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (restore) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
    g_echo_off = 0;
    for (int sig : kEndingSignals) std::signal(sig, SIG_DFL);
  }
  if (!ok) return std::nullopt;
  return line;
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace nivarctl
