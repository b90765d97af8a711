// Windows has no network namespaces: the calls say so, and the callers
// (the demo's --network mode, the network tests) go without one.

#include "sim/private_network.h"

namespace nivar::sim {
namespace {

constexpr const char* kNoNamespaces =
    "network namespaces are not available on Windows, so the simulated gateway cannot have a "
    "network of its own there";

}  // namespace

std::string LoopbackWithMulticast() { return kNoNamespaces; }
std::string EnterPrivateNetwork() { return kNoNamespaces; }

}  // namespace nivar::sim
