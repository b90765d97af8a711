#pragma once
/// Where the wizard's diagnostic lines go: "fail", "Fail thread", a piece of
/// the controller list that does not parse, a failure that escaped a handler.
/// They are for whoever runs the wizard from a terminal, never shown in the
/// window. Every part that writes one takes a ConsoleSink from its caller, so
/// the application decides where they end up and tests can read them.

#include <functional>
#include <string>

namespace nivar {

using ConsoleSink = std::function<void(const std::string& line)>;

/// Writes one diagnostic line to stderr (the default console).
void WriteConsole(const std::string& line);

}  // namespace nivar
