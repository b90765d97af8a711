/*
 * Prints a line to stderr, flushing it at once through std::endl.
 */
#include "protocol/console.h"

#include <iostream>

namespace nivar {

void WriteConsole(const std::string& line) { std::cerr << line << std::endl; }

}  // namespace nivar
