#pragma once
// Where the files the tests read from the source tree are: the simulator's
// example gateways and the profile workbooks. NIVAR_SOURCE_DIR is set for
// every test program by tests/CMakeLists.txt.

#include <string>
#include <string_view>

namespace nivar::testing {

/// A simulated gateway's state in sim/examples/ ("small.json").
inline std::string ExamplePath(std::string_view name) {
  return std::string(NIVAR_SOURCE_DIR "/sim/examples/").append(name);
}

/// A workbook in tests/profile/fixtures/ ("boiler.xlsx").
inline std::string WorkbookPath(std::string_view name) {
  return std::string(NIVAR_SOURCE_DIR "/tests/profile/fixtures/").append(name);
}

}  // namespace nivar::testing
