#pragma once
/// The companion's command line: a sub-command, its operands and options.
/// Nothing here reads a password: no option takes one.

#include <optional>
#include <string>
#include <vector>

#include "ctl/target.h"

namespace nivar::ctl {

enum class Verb { kNone, kList, kBackup, kReport, kDiff, kRestore };

struct Options {
  Verb verb = Verb::kNone;
  bool help = false;
  bool version = false;
  bool json = false;  // list, backup, diff, restore: JSON on standard output
  bool all = false;   // backup: every gateway the LAN lists
  bool yes = false;   // restore: write
  /// How long the LAN is searched (list, backup --all), in seconds.
  double wait_seconds = 3;
  /// Stop the search as soon as this many gateways are found (0: search
  /// for the whole wait).
  int expect = 0;
  /// Backups running at once.
  int jobs = 4;
  /// How long a network gateway may take to answer one message, seconds.
  int timeout_seconds = 10;
  std::string output;       // -o: backup's root folder, report's file
  std::string logins_file;  // --logins
  std::string folder;       // the backup folder of report, diff and restore
  std::vector<Target> targets;
};

/// Reads `args` (without the program name). nullopt with the usage error in
/// `err`; --help and --version end the reading.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* err);

/// The help text of the program (kNone) or of one sub-command.
std::string HelpText(Verb verb);

}  // namespace nivar::ctl
