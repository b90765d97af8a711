#pragma once
/// Reading a multicast DNS message from an untrusted datagram. Every length
/// is checked before the bytes it covers are read, so a hostile packet can
/// make us refuse it but never read past it, loop or allocate without bound.
///
/// What is refused, and how much:
/// - A framing fault refuses the whole message: a datagram under 12 or over
///   9000 bytes; an opcode or response code other than 0 (not mDNS); counts
///   that cannot fit in the bytes left; a question or record cut short;
///   rdata running past the end; any bad name (see ReadName), in the owner
///   or inside rdata.
/// - A known type whose rdata has the wrong shape only drops that record
///   (`Message::skipped`): an A record that is not exactly 4 bytes, an SRV
///   record with port 0 or whose target does not end where its rdata does,
///   a PTR target that does not fill its rdata. So does a record of another
///   class than IN. The rest of the message is still read.
///
/// Used by the endpoint for every datagram it receives, and by the fuzz
/// target.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "mdns/message.h"

namespace nivar::mdns {

/// Largest mDNS message (what a jumbo frame carries); larger datagrams are
/// dropped unread.
inline constexpr std::size_t kMaxMessage = 9000;
inline constexpr std::size_t kHeaderSize = 12;

enum class ReadError {
  kNone,
  kTooShort,        // under a header, or over kMaxMessage
  kNotMdns,         // opcode or response code not 0
  kCountsTooLarge,  // more entries than the bytes left could hold
  kCutShort,        // a question, record header or name runs past the end
  kRdataPastEnd,    // rdlength reaches past the end of the message
  kBadLabel,        // a label type other than a length or a pointer
  kBadPointer,      // a compression pointer that does not go strictly back
  kNameTooLong,     // over 255 bytes on the wire
};

/// Plain words for `error`, for logs and test names.
std::string_view Describe(ReadError error);

/// Reads the whole datagram into `out`. kNone on success; otherwise `out`
/// is left empty.
ReadError ReadMessage(std::span<const std::uint8_t> datagram, Message* out);

}  // namespace nivar::mdns
