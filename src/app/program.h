#pragma once
/// What the programs' main functions take from the system beyond the
/// standard library: the command line as UTF-8 and a console that shows
/// UTF-8. One file per system: program_posix.cc, program_win32.cc.

#include <string>
#include <vector>

namespace nivar {

/// The command line's arguments after the program's name, as UTF-8. On
/// Linux argv as it is; on Windows the UTF-16 command line
/// (GetCommandLineW, CommandLineToArgvW) converted, since argv comes in the
/// ANSI code page, which cannot hold every name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

/// A console program's output shows its UTF-8 as text: on Windows the
/// console's output code page becomes UTF-8 (when there is a console);
/// nothing to do on Linux.
void UseUtf8Console();

}  // namespace nivar
