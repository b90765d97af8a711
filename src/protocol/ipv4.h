#pragma once
/// IPv4 addresses as text and as numbers: the dotted quads the IP address
/// page, the controllers page, the gateway's replies and the simulated
/// gateway carry. Compared and checked as numbers, so that "010.0.0.1"
/// (which the gateway stores as 10.0.0.1) is the same address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivar {

/// How many digits one part of a dotted quad may have.
enum class OctetDigits {
  kAny,          // leading zeros as many as typed: "0010.0.0.1" (the wizard)
  kAtMostThree,  // "010.0.0.1" but not "0010.0.0.1" (the simulated gateway)
};

/// The packed form (first octet most significant) of four dot-separated
/// decimal parts of at most 255 each; nullopt for anything else, blanks and
/// signs included.
std::optional<std::uint32_t> ReadIPv4(std::string_view dotted,
                                      OctetDigits digits = OctetDigits::kAny);

/// "192.168.1.50" for a packed address: no leading zeros.
std::string DottedQuad(std::uint32_t packed);

/// Whether `mask` is ones followed by zeros (255.255.255.0, not 255.0.255.0).
bool IsContiguousMask(std::uint32_t mask);

/// Whether two address texts name the same address: as numbers when both
/// read as addresses, else as texts.
bool SameAddress(std::string_view a, std::string_view b);

/// The dotted-quad IPv4 check: ReadIPv4, and not 0.0.0.0.
bool validate_ip(std::string_view s);

}  // namespace nivar
