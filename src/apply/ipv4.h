#pragma once
/// IPv4 addresses as the IP address page and the controllers page write
/// them: dotted quads, compared and checked as numbers so that "010.0.0.1"
/// (which the gateway stores as 10.0.0.1) is the same address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivar {

/// The packed form (first octet most significant) of four dot-separated
/// decimal octets, leading zeros allowed; nullopt for anything else.
std::optional<std::uint32_t> ReadIPv4(std::string_view dotted);

/// "192.168.1.50" for a packed address.
std::string DottedQuad(std::uint32_t packed);

/// Whether `mask` is ones followed by zeros (255.255.255.0, not 255.0.255.0).
bool IsContiguousMask(std::uint32_t mask);

/// Whether two address texts name the same address: as numbers when both
/// read as addresses, else as texts.
bool SameAddress(std::string_view a, std::string_view b);

/// The dotted-quad IPv4 check.
bool validate_ip(std::string_view s);

}  // namespace nivar
