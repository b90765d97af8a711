#pragma once
/// The sub-commands, each given its parsed options and the program's
/// surroundings; each returns the exit status.

#include "ctl/options.h"
#include "ctl/run.h"

namespace nivar::ctl {

int RunList(const Options& o, Io& io);
int RunBackup(const Options& o, Io& io);
int RunReport(const Options& o, Io& io);
int RunDiff(const Options& o, Io& io);
int RunRestore(const Options& o, Io& io);

}  // namespace nivar::ctl
