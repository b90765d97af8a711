#pragma once
// Hand-made mDNS datagrams for tests, byte by byte, so a test can build
// exactly the malformed packet it means (a 3-byte A record, a pointer loop)
// where the real writer would refuse to.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace nivar::mdns::testing {

class RawPacket {
 public:
  static constexpr std::uint16_t kResponse = 0x8400;
  static constexpr std::uint16_t kQuery = 0;

  RawPacket(std::uint16_t flags, std::uint16_t questions, std::uint16_t answers,
            std::uint16_t authority = 0, std::uint16_t additional = 0) {
    U16(0).U16(flags).U16(questions).U16(answers).U16(authority).U16(additional);
  }

  RawPacket& U8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  RawPacket& U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v >> 8)).U8(v & 0xff); }
  RawPacket& U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v >> 16)).U16(v & 0xffff);
  }
  RawPacket& Raw(std::initializer_list<std::uint8_t> v) {
    bytes.insert(bytes.end(), v);
    return *this;
  }

  // Labels without the final zero (for a name that ends in a pointer).
  RawPacket& Labels(std::initializer_list<std::string_view> labels) {
    for (std::string_view l : labels) {
      U8(static_cast<std::uint8_t>(l.size()));
      bytes.insert(bytes.end(), l.begin(), l.end());
    }
    return *this;
  }
  RawPacket& Name(std::initializer_list<std::string_view> labels) { return Labels(labels).U8(0); }
  RawPacket& Pointer(std::uint16_t offset) {
    return U16(static_cast<std::uint16_t>(0xC000 | offset));
  }

  // A record's type, class IN, TTL and rdlength, after its owner name.
  RawPacket& RecordHead(std::uint16_t type, std::uint16_t rdlength, std::uint32_t ttl = 120) {
    return U16(type).U16(1).U32(ttl).U16(rdlength);
  }

  std::size_t size() const { return bytes.size(); }

  std::vector<std::uint8_t> bytes;
};

// A full announcement in one response, uncompressed: PTR, SRV and A, as a
// gateway "<instance>._http._tcp.local." on `host`.local:`port` at `address`
// would send; `a_length` other than 4 makes a malformed A record of that
// many bytes.
inline std::vector<std::uint8_t> Announcement(std::string_view instance, std::string_view host,
                                              std::uint16_t port, std::uint32_t address,
                                              std::uint16_t a_length = 4) {
  RawPacket p(RawPacket::kResponse, 0, 3);
  const std::size_t service_wire = 1 + instance.size() + 6 + 5 + 7;
  const std::size_t host_wire = 1 + host.size() + 7;
  p.Name({"_http", "_tcp", "local"}).RecordHead(12, static_cast<std::uint16_t>(service_wire));
  p.Name({instance, "_http", "_tcp", "local"});
  p.Name({instance, "_http", "_tcp", "local"})
      .RecordHead(33, static_cast<std::uint16_t>(6 + host_wire))
      .U16(0)
      .U16(0)
      .U16(port)
      .Name({host, "local"});
  p.Name({host, "local"}).RecordHead(1, a_length);
  for (std::uint16_t i = 0; i < a_length; ++i)
    p.U8(static_cast<std::uint8_t>(address >> (8 * (3 - i % 4))));
  return p.bytes;
}

}  // namespace nivar::mdns::testing
