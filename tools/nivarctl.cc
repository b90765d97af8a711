// nivarctl: back up, report on and restore Nivar gateways from a terminal
// or a script, without the wizard's window.

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ctl/run.h"
#include "record/xdg.h"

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

// Reads one line from the terminal; with `hidden` the typed characters are
// not echoed (the password), and the echo comes back however the read ends.
std::optional<std::string> ReadLine(bool hidden) {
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

std::optional<nivar::ctl::Login> Prompt(const std::string& about) {
  std::cerr << "Plant login for " << about << "\nPlant name: " << std::flush;
  auto name = ReadLine(false);
  if (!name) return std::nullopt;
  std::cerr << "Password: " << std::flush;
  auto password = ReadLine(true);
  if (!password) return std::nullopt;
  return nivar::ctl::Login{std::move(*name), std::move(*password)};
}

}  // namespace

int main(int argc, char** argv) {
  const nivar::ctl::ConnectSettings connect;
  nivar::ctl::Io io{std::cout, std::cerr, nullptr, nullptr, connect, nivar::BackupsHome()};
  io.env = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  if (isatty(STDIN_FILENO)) io.prompt = Prompt;
  io.progress = isatty(STDERR_FILENO) != 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = nivar::ctl::RunCtl(args, io);
  std::cout.flush();
  return status;
}
