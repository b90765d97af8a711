// nivarctl: back up, report on and restore Nivar gateways from a terminal
// or a script, without the wizard's window.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "ctl/run.h"
#include "record/xdg.h"
#include "terminal.h"

namespace {

using nivarctl::ReadTerminalLine;

// Asks on stderr, so the questions stay out of redirected output. If either line cannot be read
// there is no login at all, not one with a name alone.
std::optional<nivar::ctl::Login> Prompt(const std::string& about) {
  std::cerr << "Plant login for " << about << "\nPlant name: " << std::flush;
  auto name = ReadTerminalLine(false);
  if (!name) return std::nullopt;
  std::cerr << "Password: " << std::flush;
  auto password = ReadTerminalLine(true);
  if (!password) return std::nullopt;
  return nivar::ctl::Login{std::move(*name), std::move(*password)};
}

}  // namespace

int main(int argc, char** argv) {
  nivar::UseUtf8Console();
  const nivar::ctl::ConnectSettings connect;
  nivar::ctl::Io io{std::cout, std::cerr, nullptr, nullptr, connect, nivar::BackupsHome()};
  io.env = nivarctl::EnvironmentValue;
  // With input from a pipe or a file, Prompt is not handed over, so a script is not left waiting
  // at its questions.
  if (nivarctl::InputIsTerminal()) io.prompt = Prompt;
  // Depends on stderr alone: redirecting stdout to a file leaves the progress on.
  io.progress = nivarctl::ErrorIsTerminal();
  const std::vector<std::string> args = nivar::ProgramArguments(argc, argv);
  const int status = nivar::ctl::RunCtl(args, io);
  std::cout.flush();
  return status;
}
