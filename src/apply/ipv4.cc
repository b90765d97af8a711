/*
 * Reads, writes and compares dotted-quad addresses by way of one 32-bit number. SameAddress relies
 * on ReadIPv4 for its numeric comparison, while validate_ip walks the text on its own and, unlike
 * ReadIPv4, turns down 0.0.0.0.
 */
#include "apply/ipv4.h"

namespace nivar {

namespace {

constexpr int kOctets = 4;
constexpr int kOctetBits = 8;
constexpr std::uint32_t kMaxOctet = 255;
constexpr std::uint32_t kOctetMask = 0xFF;

}  // namespace

std::optional<std::uint32_t> ReadIPv4(std::string_view dotted) {
  std::uint32_t packed = 0;
  int octets = 0;
  std::size_t i = 0;
  while (octets < kOctets) {
    std::uint32_t octet = 0;
    const std::size_t start = i;
    // Leading zeros may make a part long; stop as soon as it is too big.
    while (i < dotted.size() && dotted[i] >= '0' && dotted[i] <= '9') {
      octet = octet * 10 + static_cast<std::uint32_t>(dotted[i] - '0');
      if (octet > kMaxOctet) return std::nullopt;
      ++i;
    }
    if (i == start) return std::nullopt;
    packed = (packed << kOctetBits) | octet;
    if (++octets < kOctets) {
      if (i >= dotted.size() || dotted[i] != '.') return std::nullopt;
      ++i;
    }
  }
  // Text left over after the fourth octet, such as the ".5" of "1.2.3.4.5", makes the whole
  // address unreadable.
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
  constexpr std::size_t kParts = 4;
  constexpr unsigned kMaxPart = 255;
  std::size_t parts = 0;
  bool any_above_zero = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (++parts > kParts || part.empty()) return false;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      // Leading zeros are allowed, so a long part may still be small; stop
      // counting once it is too big.
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > kMaxPart) return false;
    }
    if (value > 0) any_above_zero = true;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == kParts && any_above_zero;
}

}  // namespace nivar
