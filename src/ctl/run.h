#pragma once
/// The companion's entry point with everything it reaches outside itself
/// passed in: its output streams, the environment, the terminal prompt, the
/// serial ports, the clock and the backups folder. nivarctl's main passes
/// the real ones; tests pass their own.

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/gateway.h"
#include "ctl/logins.h"

namespace nivar::ctl {

/// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

/// The environment variables that carry a plant login.
inline constexpr const char* kEnvPlantName = "NIVAR_PLANT_NAME";
inline constexpr const char* kEnvPlantPassword = "NIVAR_PLANT_PASSWORD";

struct Io {
  std::ostream& out;
  std::ostream& err;
  /// A variable of the environment; nullopt when unset.
  std::function<std::optional<std::string>(const std::string& name)> env;
  /// Asks for a plant login on the terminal, `about` saying for which
  /// gateways; null when standard input is no terminal.
  std::function<std::optional<Login>(const std::string& about)> prompt;
  /// The serial ports and the clock; the network limits come from
  /// --timeout.
  ConnectSettings connect;
  /// Where backups go without -o (the wizard's backups folder).
  std::filesystem::path backups_home;
  /// Whether standard error is a terminal: only then do backup and restore
  /// say on it what they are doing (which gateway, which step, how many
  /// done). A script's log gets no such lines.
  bool progress = false;
};

/// Runs one command line (without the program name) and returns the exit
/// status: 0 when everything asked for succeeded, 1 when something failed
/// (one line per gateway on `io.err`: "ADDRESS: reason"), 2 for a usage
/// error.
int RunCtl(const std::vector<std::string>& args, Io& io);

}  // namespace nivar::ctl
