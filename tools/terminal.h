#pragma once
/// nivarctl's terminal: the login prompt's reads (the password without
/// echo, and the echo back however the read ends), whether input and error
/// are a terminal, and the environment as UTF-8. One file per system:
/// terminal_posix.cc (termios, signals), terminal_win32.cc (the console's
/// mode and a console control handler).

#include <optional>
#include <string>

namespace nivarctl {

/// Whether standard input, standard error are a terminal (a console on
/// Windows).
bool InputIsTerminal();
bool ErrorIsTerminal();

/// Reads one line from the terminal, without its line end; with `hidden` the
/// typed characters are not echoed (the password), and the echo comes back
/// however the read ends, Ctrl-C included. Nothing at the end of input.
std::optional<std::string> ReadTerminalLine(bool hidden);

/// The environment variable `name` as UTF-8, if set.
std::optional<std::string> EnvironmentValue(const std::string& name);

}  // namespace nivarctl
