#pragma once
/// Where a windowed program's console lines go. On Linux the wizard writes
/// them to its standard error, for whoever started it from a terminal, and
/// nothing changes. On Windows the wizard is a windowed program without a
/// console: when its standard error leads nowhere, standard output and error
/// go to the log file DataHome()\nivar-wizard\<name>.log (under
/// %LOCALAPPDATA%), appended to; a log grown past 1 MiB is moved to
/// <name>.log.1 first, so two at most are kept. Only diagnostic lines go
/// there ("fail", a port problem, a controller list piece that does not
/// parse): never a password. One file per system: console_log_posix.cc,
/// console_log_win32.cc.

#include <filesystem>
#include <string>

namespace nivar {

/// Sends the console to `name`.log when the program has no console of its
/// own (Windows); returns the log's path then, else empty.
std::filesystem::path KeepConsoleInLog(const std::string& name);

}  // namespace nivar
