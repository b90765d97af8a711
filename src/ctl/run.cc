/*
 * Parses one command line, answers usage errors, --version and --help itself, and otherwise
 * returns the exit status of the sub-command's own function.
 */
#include "ctl/run.h"

#include "ctl/commands.h"
#include "ctl/options.h"
#include "nivar_version.h"

namespace nivar::ctl {

int RunCtl(const std::vector<std::string>& args, Io& io) {
  std::string err;
  const auto o = ParseOptions(args, &err);
  if (!o) {
    io.err << "nivarctl: " << err << "\n"
           << "Try \"nivarctl --help\".\n";
    return kExitUsage;
  }
  if (o->version) {
    io.out << "nivarctl " << kVersion << "\n";
    return kExitOk;
  }
  if (o->help) {
    io.out << HelpText(o->verb);
    return kExitOk;
  }
  switch (o->verb) {
    case Verb::kList:
      return RunList(*o, io);
    case Verb::kBackup:
      return RunBackup(*o, io);
    case Verb::kReport:
      return RunReport(*o, io);
    case Verb::kDiff:
      return RunDiff(*o, io);
    case Verb::kRestore:
      return RunRestore(*o, io);
    // Without a sub-command the general help is printed, yet the status is that of a usage error,
    // so a script does not take the call for success.
    case Verb::kNone:
      break;
  }
  io.out << HelpText(Verb::kNone);
  return kExitUsage;
}

}  // namespace nivar::ctl
