#pragma once
/// One multicast DNS message as the reader hands it over: the header bits
/// that matter to mDNS, the questions, and every record of the answer,
/// authority and additional sections in the order they came.

#include <cstdint>
#include <variant>
#include <vector>

#include "mdns/name.h"

namespace nivar::mdns {

/// Record and question types we read or write.
inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypePtr = 12;
inline constexpr std::uint16_t kTypeTxt = 16;
inline constexpr std::uint16_t kTypeSrv = 33;
inline constexpr std::uint16_t kTypeAny = 255;
inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kClassAny = 255;  // in questions only

struct Question {
  Name name;
  std::uint16_t type = 0;
  /// The asker wants a unicast answer (the "QU" bit).
  bool unicast_reply = false;
};

/// Where a record came from in the message.
enum class Section : std::uint8_t { kAnswer, kAuthority, kAdditional };

/// Rdata the browser and the announcer use; any other type (TXT among
/// them) is kept as `OtherData`, its bytes skipped.
struct PtrData {
  Name target;
};
struct SrvData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;  // 1 to 65535: a record with port 0 is not kept
  Name target;
};
struct AData {
  std::uint32_t address = 0;  // host byte order
};
struct OtherData {};

struct Record {
  Section section = Section::kAnswer;
  Name name;
  std::uint16_t type = 0;
  /// The sender says this record replaces any other it holds for the name
  /// (mDNS's cache-flush bit, the top bit of the class).
  bool cache_flush = false;
  /// Seconds, as sent: 0 is a goodbye.
  std::uint32_t ttl = 0;
  std::variant<OtherData, PtrData, SrvData, AData> data;
};

struct Message {
  std::uint16_t id = 0;
  /// QR: a response (answers) rather than a query.
  bool response = false;
  /// TC: a query whose known answers go on in another packet.
  bool truncated = false;
  std::vector<Question> questions;
  /// Records of class IN whose rdata has the shape of its type.
  std::vector<Record> records;
  /// Records left out: another class, or rdata of the wrong shape.
  int skipped = 0;
};

}  // namespace nivar::mdns
