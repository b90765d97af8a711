#pragma once
/// A bounded search for gateways on the LAN: the wizard's DNS-SD browse,
/// run for a given time, or until as many gateways as expected have
/// answered.

#include <string>
#include <vector>

namespace nivar::ctl {

struct FoundGateway {
  std::string name;     // the service's instance name
  std::string address;  // "a.b.c.d" or "a.b.c.d:port"
};

struct LanSearch {
  /// In address order (as numbers, WhereLess), each gateway once.
  std::vector<FoundGateway> found;
  /// Why the LAN could not be searched (no interface with multicast, the
  /// socket refused), empty when it was.
  std::string problem;
};

/// Browses for `wait_seconds`, or until `expect` gateways (when above 0)
/// have been found.
LanSearch SearchLan(double wait_seconds, int expect);

}  // namespace nivar::ctl
