/*
 * Turns the command line into Options, or into one sentence saying what is wrong with it.
 * ParseOptions walks the words once: the first names the sub-command, which decides through Takes
 * what options may follow. Values go through SetValue, and the remaining words are gathered and
 * placed by SetOperands after the walk. The first error ends the reading. HelpText writes limits
 * and defaults out in words, so they must be kept in step with the code.
 */
#include "ctl/options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace nivar::ctl {

namespace {

constexpr int kMaxJobs = 64;
// The message for --wait and the one for --timeout spell 600 out, so a change here or below needs
// them changed too.
constexpr double kMaxWaitSeconds = 600;
constexpr int kMaxTimeoutSeconds = 600;

struct VerbName {
  std::string_view name;
  Verb verb;
};
// Must follow the order of Verb's values with kNone at 0: ParseOptions takes the name for its
// message from kVerbs[verb - 1].
constexpr VerbName kVerbs[] = {{"list", Verb::kList},
                               {"backup", Verb::kBackup},
                               {"report", Verb::kReport},
                               {"diff", Verb::kDiff},
                               {"restore", Verb::kRestore}};

// from_chars takes neither a leading blank nor a plus sign and stops at the first character it
// cannot use, so the end check is what refuses "4x". A number too large for int comes back as an
// error in ec. `out` is written only on success.
bool WholeNumber(std::string_view text, int min, int max, int* out) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min ||
      value > max)
    return false;
  *out = value;
  return true;
}

bool Seconds(const std::string& text, double* out) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan"; a nan would pass both range comparisons, so isfinite
  // has to refuse it.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value < 0 || value > kMaxWaitSeconds)
    return false;
  *out = value;
  return true;
}

// Which options each sub-command takes.
bool Takes(Verb verb, std::string_view option) {
  // The sub-commands that open a gateway, and so may need a login and a time limit.
  const bool network = verb == Verb::kBackup || verb == Verb::kDiff || verb == Verb::kRestore;
  if (option == "--json") return verb != Verb::kReport;
  if (option == "--wait" || option == "--expect")
    return verb == Verb::kList || verb == Verb::kBackup;
  if (option == "--all" || option == "--jobs") return verb == Verb::kBackup;
  if (option == "-o" || option == "--output") return verb == Verb::kBackup || verb == Verb::kReport;
  if (option == "--logins" || option == "--timeout") return network;
  if (option == "--yes") return verb == Verb::kRestore;
  // An option no sub-command knows ends here too, so it gets the same message as one given to the
  // wrong sub-command.
  return false;
}

// Must list the same options as SetValue handles: one added here alone would fall to SetValue's
// last branch and land in o.output.
bool TakesValue(std::string_view option) {
  return option == "--wait" || option == "--expect" || option == "--jobs" || option == "-o" ||
         option == "--output" || option == "--logins" || option == "--timeout";
}

// Returns false so that a check can set its reason and fail in one statement.
bool Fail(std::string* err, std::string message) {
  *err = std::move(message);
  return false;
}

// Sets one option that takes a value.
bool SetValue(Options& o, std::string_view option, const std::string& value, std::string* err) {
  if (option == "--wait") {
    if (!Seconds(value, &o.wait_seconds))
      return Fail(err, "--wait takes seconds from 0 to 600, not \"" + value + "\"");
  } else if (option == "--expect") {
    if (!WholeNumber(value, 1, 1000, &o.expect))
      return Fail(err, "--expect takes a number of gateways from 1, not \"" + value + "\"");
  } else if (option == "--jobs") {
    if (!WholeNumber(value, 1, kMaxJobs, &o.jobs))
      return Fail(err, "--jobs takes a number from 1 to " + std::to_string(kMaxJobs) + ", not \"" +
                           value + "\"");
  } else if (option == "--timeout") {
    if (!WholeNumber(value, 1, kMaxTimeoutSeconds, &o.timeout_seconds))
      return Fail(err, "--timeout takes whole seconds from 1 to 600, not \"" + value + "\"");
  } else if (option == "--logins") {
    o.logins_file = value;
  } else {
    // Only -o and --output are left, as ParseOptions has let nothing else through.
    o.output = value;
  }
  return true;
}

// Places the operands: the folder first where the sub-command has one, then
// the targets.
bool SetOperands(Options& o, const std::vector<std::string>& words, std::string* err) {
  // The first word not yet placed: 1 once the folder is taken, else 0.
  std::size_t next = 0;
  const bool has_folder =
      o.verb == Verb::kReport || o.verb == Verb::kDiff || o.verb == Verb::kRestore;
  if (has_folder) {
    if (words.empty()) return Fail(err, "a backup folder is needed");
    o.folder = words[next++];
  }
  // Sub-commands without targets say so before a word is read as one.
  if ((o.verb == Verb::kList || o.verb == Verb::kReport) && next < words.size()) {
    return Fail(err, std::string(o.verb == Verb::kReport ? "report takes one backup folder"
                                                         : "list takes no operand") +
                         ": unexpected operand \"" + words[next] + "\"");
  }
  for (; next < words.size(); ++next) {
    auto target = ParseTarget(words[next], err);
    if (!target) return false;
    o.targets.push_back(std::move(*target));
  }
  switch (o.verb) {
    case Verb::kList:
    case Verb::kReport:
      break;
    case Verb::kBackup:
      if (o.targets.empty() && !o.all) return Fail(err, "a target (or --all) is needed");
      if (!o.targets.empty() && o.all)
        return Fail(err, "--all backs up the gateways the LAN lists; give it or targets (\"" +
                             o.targets.front().text + "\"), not both");
      break;
    case Verb::kDiff:
    case Verb::kRestore:
      // The folder has been taken already, so "diff DIR usb" leaves one target here.
      if (o.targets.size() != 1) return Fail(err, "one target is needed after the folder");
      break;
    case Verb::kNone:
      break;
  }
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* err) {
  Options o;
  std::vector<std::string> operands;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_end && (arg == "--help" || arg == "-h")) {
      // The verb read so far stays in o, so "restore --help" asks for restore's text and a leading
      // "--help" for the general one. Operands are not checked.
      o.help = true;
      return o;
    }
    // Looked at before the sub-command and its options, so a password option gets this answer even
    // ahead of a sub-command. The message does not repeat the word, which may hold the password
    // after an equals sign.
    if (!options_end && arg.starts_with("-") && arg.find("pass") != std::string::npos) {
      *err =
          "no option takes a password: give it in a --logins file, in NIVAR_PLANT_PASSWORD, "
          "or at the prompt";
      return std::nullopt;
    }
    if (!options_end && arg == "--version") {
      // The count covers the whole command line, so "list --version" is refused like "--version
      // list".
      if (args.size() != 1) {
        *err = "--version takes nothing more: give it alone";
        return std::nullopt;
      }
      o.version = true;
      return o;
    }
    // Until a sub-command is named the word must be one, so an option put before it is refused as
    // unknown.
    if (o.verb == Verb::kNone) {
      for (const VerbName& v : kVerbs)
        if (arg == v.name) o.verb = v.verb;
      if (o.verb == Verb::kNone) {
        *err = arg.starts_with("-") ? "unknown option \"" + arg + "\""
                                    : "unknown sub-command \"" + arg + "\"";
        return std::nullopt;
      }
      continue;
    }
    // Only the first "--" ends the options; a second is an operand.
    if (!options_end && arg == "--") {
      options_end = true;
      continue;
    }
    if (options_end || !arg.starts_with("-") || arg == "-") {
      operands.push_back(arg);
      continue;
    }
    // --name=value as well as --name value.
    std::string option = arg, value;
    // Kept apart from the value being empty, so that "--output=" does not take the next word.
    bool inline_value = false;
    // Cut at the first equals sign, so "--output=a=b" gives --output and "a=b". A single-dash word
    // is not cut: "-o=a" is looked up whole and refused.
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      option = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    if (!Takes(o.verb, option)) {
      *err = "unknown option \"" + option + "\" for " +
             std::string(kVerbs[static_cast<int>(o.verb) - 1].name);
      return std::nullopt;
    }
    if (TakesValue(option)) {
      if (!inline_value) {
        if (i + 1 >= args.size()) {
          *err = option + " needs a value";
          return std::nullopt;
        }
        // The next word is the value even when it starts with a dash, and stepping i keeps the
        // loop from reading it twice.
        value = args[++i];
      }
      // An option given twice keeps its last value.
      if (!SetValue(o, option, value, err)) return std::nullopt;
    } else if (inline_value) {
      *err = option + " takes no value";
      return std::nullopt;
    } else if (option == "--json") {
      o.json = true;
    } else if (option == "--all") {
      o.all = true;
    } else if (option == "--yes") {
      o.yes = true;
    }
  }
  // Reached only with no arguments at all, since a first word either names a sub-command or has
  // returned above.
  if (o.verb == Verb::kNone) {
    *err = "a sub-command is needed";
    return std::nullopt;
  }
  // Placed after the loop because --all may follow the targets it is checked against.
  if (!SetOperands(o, operands, err)) return std::nullopt;
  return o;
}

std::string HelpText(Verb verb) {
  static constexpr std::string_view kLogins =
      "\nA gateway on the network is tried first with the empty login (an open gateway\n"
      "needs none); else its plant login is taken, in this order, from\n"
      "the --logins FILE (lines \"ADDRESS NAME PASSWORD\", \"*\" for any address; quote\n"
      "fields with blanks; the file must be readable by its owner only), from the\n"
      "environment (NIVAR_PLANT_NAME and NIVAR_PLANT_PASSWORD), or from a prompt when\n"
      "standard input is a terminal. No option takes a password.\n";
  // Added to the help of the sub-commands that take a target; the device wording comes from
  // kDeviceWords.
  const std::string kTargets = "\nTARGET is usb (the first gateway on USB), " +
                               std::string(kDeviceWords) +
                               ", or a network\naddress a.b.c.d[:port].\n";
  switch (verb) {
    case Verb::kList:
      return "usage: nivarctl list [--json] [--wait SECONDS] [--expect N]\n\n"
             "Lists the gateways on USB and those found on the LAN.\n\n"
             "  --json            an array of objects instead of a table\n"
             "  --wait SECONDS    how long to search the LAN (default 3)\n"
             "  --expect N        stop searching once N gateways are found on the LAN\n";
    case Verb::kBackup:
      return "usage: nivarctl backup (TARGET... | --all) [-o DIR] [--jobs N] [--wait SECONDS]\n"
             "                      [--expect N] [--logins FILE] [--timeout SECONDS] [--json]\n\n"
             "Backs each gateway up into a new folder under DIR (default: the wizard's\n"
             "backups folder), as the wizard does before it writes.\n\n"
             "  --all             every gateway the LAN lists\n"
             "  -o, --output DIR  where the backup folders go\n"
             "  --jobs N          gateways backed up at once, 1 to 64 (default 4)\n"
             "  --wait SECONDS    how long --all searches the LAN (default 3)\n"
             "  --expect N        stop searching once N gateways are found\n"
             "  --logins FILE     plant logins for the network way\n"
             "  --timeout SECONDS how long a gateway may take to answer, 1 to 600 (default 10)\n"
             "  --json            an array of objects instead of lines\n" +
             kTargets + std::string(kLogins);
    case Verb::kReport:
      return "usage: nivarctl report DIR [-o FILE]\n\n"
             "Prints the commissioning report of the backup folder DIR as HTML, or writes\n"
             "it to FILE (and its JSON beside it). DIR is only read.\n";
    case Verb::kDiff:
      return "usage: nivarctl diff DIR TARGET [--logins FILE] [--timeout SECONDS] [--json]\n\n"
             "Prints what restoring the backup folder DIR would change on the gateway,\n"
             "and the warnings of the checks, without writing anything.\n" +
             kTargets + std::string(kLogins);
    case Verb::kRestore:
      return "usage: nivarctl restore DIR TARGET [--yes] [--logins FILE] [--timeout SECONDS]\n"
             "                        [--json]\n\n"
             "Prints what restoring the backup folder DIR would change; with --yes backs\n"
             "the gateway up as it is now, writes the backup's settings, reads them back\n"
             "and restarts the gateway when the settings need it.\n" +
             kTargets + std::string(kLogins);
    case Verb::kNone:
      break;
  }
  // Reached for kNone: the text that covers the program as a whole.
  return "usage: nivarctl [--help | --version] SUB-COMMAND [OPTIONS]\n\n"
         "Backs up, reports on and restores Nivar gateways without the wizard's window.\n\n"
         "  list      the gateways on USB and on the LAN\n"
         "  backup    back gateways up as the wizard does before a write\n"
         "  report    the commissioning report of a backup folder\n"
         "  diff      what restoring a backup would change on a gateway\n"
         "  restore   write a backup's settings back to a gateway\n\n"
         "\"nivarctl SUB-COMMAND --help\" tells more. Exit status: 0 when everything\n"
         "asked for succeeded, 1 when something failed, 2 for a usage error.\n";
}

}  // namespace nivar::ctl
