#pragma once
/// The IPv4 interfaces multicast DNS can use: up with a carrier,
/// multicast-capable, with an address (interfaces_posix.cc from getifaddrs,
/// interfaces_win32.cc from GetAdaptersAddresses). A namespace's loopback counts once multicast is
/// switched on for it (the tests and the demo rely on that).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivar::mdns {

struct Interface {
  unsigned index = 0;         // the kernel's interface index
  std::string name;           // "eth0"; on Windows its friendly name, "Ethernet"
  std::uint32_t address = 0;  // its first IPv4 address, host byte order

  /// "eth0 (192.168.1.5)", as the selection page shows it.
  std::string Label() const;
  bool operator==(const Interface&) const = default;
};

/// Every usable interface, one entry per interface (its first address),
/// in the kernel's order; only the one holding `only_address` when given
/// (for a loopback, any address of its subnet).
/// Empty, with the reason in `err`, when the list cannot be read.
std::vector<Interface> MulticastInterfaces(std::optional<std::uint32_t> only_address,
                                           std::string* err);

/// The packed form of `dotted` when it is an IPv4 address of this machine
/// (of this network namespace), which an announcer may speak for; its
/// interface may still be coming up. nullopt, with the reason in `err`, for
/// anything else.
std::optional<std::uint32_t> AddressHere(const std::string& dotted, std::string* err);

}  // namespace nivar::mdns
