#pragma once
// Where a test may serve a simulated gateway on 127.0.0.1 and reach it.
// On Linux each such test first moves into a network namespace of its own
// (a loopback no other program shares); Windows has no namespaces, and its
// loopback carries the test's traffic to nowhere but the test, so there
// the host's own serves.

#include <string>

#include "sim/private_network.h"

namespace nivar::testing {

// Empty when the test may go on; else why it cannot (the test then skips).
inline std::string IsolatedLoopback() {
#ifdef _WIN32
  return "";
#else
  return sim::EnterPrivateNetwork();
#endif
}

}  // namespace nivar::testing
