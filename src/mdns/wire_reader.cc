#include "mdns/wire_reader.h"

namespace nivar::mdns {
namespace {

constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kFlagTruncated = 0x0200;
constexpr std::uint16_t kOpcodeMask = 0x7800;
constexpr std::uint16_t kRcodeMask = 0x000F;
constexpr std::uint16_t kTopBit = 0x8000;  // QU in a question's class, cache-flush in a record's
constexpr std::uint8_t kPointerBits = 0xC0;
constexpr std::size_t kMinQuestion = 1 + 4;  // root name, type, class
constexpr std::size_t kMinRecord = 1 + 10;   // root name, type, class, ttl, rdlength
constexpr std::size_t kSrvFixed = 6;         // priority, weight, port
constexpr std::size_t kAddressSize = 4;
constexpr int kMaxJumps = 127;  // never more than a name's labels; the barrier ends loops first

/// A read position in the message and the end it may not pass. Names may
/// jump back to any earlier part of the whole message, so the cursor keeps
/// the whole of it and only its own end.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> message, std::size_t at, std::size_t end)
      : message_(message), at_(at), end_(end) {}

  std::span<const std::uint8_t> message() const { return message_; }
  std::size_t at() const { return at_; }
  std::size_t end() const { return end_; }
  std::size_t left() const { return end_ - at_; }
  void MoveTo(std::size_t at) { at_ = at; }

  bool U16(std::uint16_t* v) {
    if (left() < 2) return false;
    *v = static_cast<std::uint16_t>(message_[at_] << 8 | message_[at_ + 1]);
    at_ += 2;
    return true;
  }
  bool U32(std::uint32_t* v) {
    std::uint16_t high = 0, low = 0;
    if (left() < 4 || !U16(&high) || !U16(&low)) return false;
    *v = std::uint32_t{high} << 16 | low;
    return true;
  }
  bool Skip(std::size_t n) {
    if (left() < n) return false;
    at_ += n;
    return true;
  }

 private:
  std::span<const std::uint8_t> message_;
  std::size_t at_;
  std::size_t end_;
};

// A name at the cursor. Its own bytes must lie within the cursor's end; a
// compression pointer must land at or after the header and strictly before
// the start of the bytes read so far (the name's start, then each earlier
// target), so every jump goes further back and none can loop.
ReadError ReadName(Cursor& cur, Name* out) {
  const auto message = cur.message();
  out->labels.clear();
  std::size_t at = cur.at();
  std::size_t limit = cur.end();
  std::size_t barrier = at;
  std::size_t wire = 1;  // the final zero
  bool jumped = false;
  for (int jumps = 0;;) {
    if (at >= limit) return ReadError::kCutShort;
    const std::uint8_t length = message[at];
    if (length == 0) {
      if (!jumped) cur.MoveTo(at + 1);
      return ReadError::kNone;
    }
    if ((length & kPointerBits) == kPointerBits) {
      if (at + 1 >= limit) return ReadError::kCutShort;
      const std::size_t target = std::size_t{length & 0x3Fu} << 8 | message[at + 1];
      if (target < kHeaderSize || target >= barrier || ++jumps > kMaxJumps)
        return ReadError::kBadPointer;
      if (!jumped) cur.MoveTo(at + 2);
      jumped = true;
      limit = barrier;  // the earlier name must end before where we came from
      barrier = at = target;
      continue;
    }
    if (length & kPointerBits) return ReadError::kBadLabel;
    if (length > limit - at - 1) return ReadError::kCutShort;
    wire += 1 + length;
    if (wire > kMaxNameWire) return ReadError::kNameTooLong;
    out->labels.emplace_back(reinterpret_cast<const char*>(&message[at + 1]), length);
    at += 1 + length;
  }
}

ReadError ReadQuestion(Cursor& cur, Message* out) {
  Question q;
  if (ReadError e = ReadName(cur, &q.name); e != ReadError::kNone) return e;
  std::uint16_t klass = 0;
  if (!cur.U16(&q.type) || !cur.U16(&klass)) return ReadError::kCutShort;
  q.unicast_reply = klass & kTopBit;
  if ((klass & ~kTopBit) == kClassIn || (klass & ~kTopBit) == kClassAny)
    out->questions.push_back(std::move(q));
  return ReadError::kNone;
}

// The rdata of a type we use, read within its own bounds. A name inside
// rdata that is bad is a framing fault like any other; rdata that does not
// have its type's shape leaves the record out (false).
ReadError ReadRdata(Cursor& rdata, Record* r, bool* keep) {
  *keep = false;
  switch (r->type) {
    case kTypeA: {
      AData a;
      if (rdata.left() != kAddressSize || !rdata.U32(&a.address)) return ReadError::kNone;
      r->data = a;
      break;
    }
    case kTypePtr: {
      PtrData ptr;
      if (ReadError e = ReadName(rdata, &ptr.target); e != ReadError::kNone) return e;
      if (rdata.left() != 0) return ReadError::kNone;
      r->data = std::move(ptr);
      break;
    }
    case kTypeSrv: {
      SrvData srv;
      if (rdata.left() < kSrvFixed) return ReadError::kNone;
      rdata.U16(&srv.priority);
      rdata.U16(&srv.weight);
      rdata.U16(&srv.port);
      if (ReadError e = ReadName(rdata, &srv.target); e != ReadError::kNone) return e;
      if (rdata.left() != 0 || srv.port == 0) return ReadError::kNone;
      r->data = std::move(srv);
      break;
    }
    default:
      r->data = OtherData{};
  }
  *keep = true;
  return ReadError::kNone;
}

ReadError ReadRecord(Cursor& cur, Section section, Message* out) {
  Record r;
  r.section = section;
  if (ReadError e = ReadName(cur, &r.name); e != ReadError::kNone) return e;
  std::uint16_t klass = 0, rdlength = 0;
  if (!cur.U16(&r.type) || !cur.U16(&klass) || !cur.U32(&r.ttl) || !cur.U16(&rdlength))
    return ReadError::kCutShort;
  if (rdlength > cur.left()) return ReadError::kRdataPastEnd;
  Cursor rdata(cur.message(), cur.at(), cur.at() + rdlength);
  cur.Skip(rdlength);
  r.cache_flush = klass & kTopBit;
  if ((klass & ~kTopBit) != kClassIn) {
    ++out->skipped;
    return ReadError::kNone;
  }
  bool keep = false;
  if (ReadError e = ReadRdata(rdata, &r, &keep); e != ReadError::kNone) return e;
  if (keep) {
    out->records.push_back(std::move(r));
  } else {
    ++out->skipped;
  }
  return ReadError::kNone;
}

}  // namespace

std::string_view Describe(ReadError error) {
  switch (error) {
    case ReadError::kNone:
      return "no error";
    case ReadError::kTooShort:
      return "not the size of an mDNS message";
    case ReadError::kNotMdns:
      return "opcode or response code other than 0";
    case ReadError::kCountsTooLarge:
      return "more entries counted than the message can hold";
    case ReadError::kCutShort:
      return "cut short";
    case ReadError::kRdataPastEnd:
      return "record data past the end";
    case ReadError::kBadLabel:
      return "unknown label type";
    case ReadError::kBadPointer:
      return "compression pointer not strictly backwards";
    case ReadError::kNameTooLong:
      return "name over 255 bytes";
  }
  return "unknown error";
}

namespace {

ReadError ReadAll(std::span<const std::uint8_t> datagram, Message* out) {
  if (datagram.size() < kHeaderSize || datagram.size() > kMaxMessage) return ReadError::kTooShort;
  Cursor cur(datagram, 0, datagram.size());
  std::uint16_t flags = 0, questions = 0, answers = 0, authority = 0, additional = 0;
  cur.U16(&out->id);
  cur.U16(&flags);
  cur.U16(&questions);
  cur.U16(&answers);
  cur.U16(&authority);
  cur.U16(&additional);
  if (flags & (kOpcodeMask | kRcodeMask)) return ReadError::kNotMdns;
  out->response = flags & kFlagResponse;
  out->truncated = flags & kFlagTruncated;

  // Counts come from the sender: only once the bytes left could hold them
  // all is anything reserved for them.
  const std::size_t records = std::size_t{answers} + authority + additional;
  if (questions * kMinQuestion + records * kMinRecord > cur.left())
    return ReadError::kCountsTooLarge;
  out->questions.reserve(questions);
  out->records.reserve(records);

  for (int i = 0; i < questions; ++i)
    if (ReadError e = ReadQuestion(cur, out); e != ReadError::kNone) return e;
  const std::pair<Section, int> sections[] = {{Section::kAnswer, answers},
                                              {Section::kAuthority, authority},
                                              {Section::kAdditional, additional}};
  for (const auto& [section, count] : sections)
    for (int i = 0; i < count; ++i)
      if (ReadError e = ReadRecord(cur, section, out); e != ReadError::kNone) return e;
  return ReadError::kNone;
}

}  // namespace

ReadError ReadMessage(std::span<const std::uint8_t> datagram, Message* out) {
  *out = Message{};
  const ReadError e = ReadAll(datagram, out);
  if (e != ReadError::kNone) *out = Message{};
  return e;
}

}  // namespace nivar::mdns
