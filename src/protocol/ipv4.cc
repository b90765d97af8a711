/*
 * Reads dotted text into one 32-bit number and writes it back, so that address checks and
 * comparisons are done on the number. ReadIPv4 is the strict gate the text checks go through; it
 * must consume the whole text. IsContiguousMask and DottedQuad take the packed form directly.
 */
#include "protocol/ipv4.h"

namespace nivar {

namespace {

constexpr int kOctets = 4;
constexpr int kOctetBits = 8;
constexpr std::uint32_t kMaxOctet = 255;
constexpr std::uint32_t kOctetMask = 0xFF;
constexpr std::size_t kMaxShortDigits = 3;

}  // namespace

std::optional<std::uint32_t> ReadIPv4(std::string_view dotted, OctetDigits digits) {
  std::uint32_t packed = 0;
  int octets = 0;
  std::size_t i = 0;
  while (octets < kOctets) {
    std::uint32_t octet = 0;
    const std::size_t start = i;
    // Leading zeros may make a part long; stop as soon as it is too big.
    while (i < dotted.size() && dotted[i] >= '0' && dotted[i] <= '9') {
      // At most 255 * 10 + 9 = 2559 before the check, so a long run of digits cannot overflow.
      octet = octet * 10 + static_cast<std::uint32_t>(dotted[i] - '0');
      if (octet > kMaxOctet) return std::nullopt;
      ++i;
    }
    if (i == start) return std::nullopt;
    if (digits == OctetDigits::kAtMostThree && i - start > kMaxShortDigits) return std::nullopt;
    packed = (packed << kOctetBits) | octet;
    if (++octets < kOctets) {
      if (i >= dotted.size() || dotted[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != dotted.size()) return std::nullopt;
  return packed;
}

std::string DottedQuad(std::uint32_t packed) {
  std::string out;
  for (int shift = (kOctets - 1) * kOctetBits; shift >= 0; shift -= kOctetBits) {
    if (!out.empty()) out += '.';
    out += std::to_string((packed >> shift) & kOctetMask);
  }
  return out;
}

bool IsContiguousMask(std::uint32_t mask) {
  const std::uint32_t host = ~mask;
  return (host & (host + 1)) == 0;
}

bool SameAddress(std::string_view a, std::string_view b) {
  const auto pa = ReadIPv4(a);
  const auto pb = ReadIPv4(b);
  if (pa && pb) return *pa == *pb;
  return a == b;
}

bool validate_ip(std::string_view s) {
  // 0.0.0.0 names no host: at least one part above zero.
  const auto packed = ReadIPv4(s);
  return packed && *packed != 0;
}

}  // namespace nivar
