// The mDNS reader against hostile datagrams: each malformed packet is
// refused whole or loses only its bad record, as the reader promises, and a
// well-formed announcement with compressed names reads exactly.

#include "mdns/wire_reader.h"

#include <gtest/gtest.h>

#include "mdns/wire_writer.h"
#include "tests/mdns/raw_packet.h"

namespace nivar::mdns {
namespace {

using testing::Announcement;
using testing::RawPacket;

// The four bytes differ from one another (C0, A8, 01, 0A), so an address read in the wrong byte
// order cannot compare equal by chance.
constexpr std::uint32_t kAddress = 0xC0A8010A;  // 192.168.1.10

// Builds one PTR question whose name has `labels` labels of `each` bytes, taking labels * (1 +
// each) + 1 bytes on the wire. The length byte is written without a range check, so 64 goes out as
// 0x40. The name's zero byte, the type and the class always fill the last 5 bytes, which is why
// callers insert further labels at end() - 5.
std::vector<std::uint8_t> NameOfLabels(int labels, int each) {
  RawPacket p(RawPacket::kQuery, 1, 0);
  for (int i = 0; i < labels; ++i) {
    p.U8(static_cast<std::uint8_t>(each));
    for (int j = 0; j < each; ++j) p.U8('x');
  }
  p.U8(0).U16(kTypePtr).U16(1);
  return p.bytes;
}

// Two outcomes are told apart here: an error refuses the whole datagram, while kNone with a
// skipped count means only that many records were dropped and the rest kept. A row that expects an
// error can leave `records` and `skipped` at their defaults, since they are not compared then.
TEST(WireReaderTest, MalformedPacketsAreRefusedOrLoseTheirBadRecord) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ReadError error;
    std::size_t records = 0;  // kept, when read
    int skipped = 0;
  };
  std::vector<Case> cases;
  // The three wrong A lengths all agree with their rdlength, so the reader can still step over the
  // record. PTR and SRV stay, giving 2 kept and 1 skipped.
  cases.push_back({"A record of 0 bytes", Announcement("NIVAR-x", "h", 80, kAddress, 0),
                   ReadError::kNone, 2, 1});
  cases.push_back({"A record of 3 bytes", Announcement("NIVAR-x", "h", 80, kAddress, 3),
                   ReadError::kNone, 2, 1});
  cases.push_back({"A record of 5 bytes", Announcement("NIVAR-x", "h", 80, kAddress, 5),
                   ReadError::kNone, 2, 1});
  // Port 0 costs only the SRV record; the PTR before it and the A after it are kept.
  cases.push_back(
      {"SRV with port 0", Announcement("NIVAR-x", "h", 0, kAddress), ReadError::kNone, 2, 1});
  {
    // Dropping one byte leaves 11 of the 12 header bytes.
    auto bytes = RawPacket(RawPacket::kResponse, 0, 1).bytes;
    bytes.pop_back();
    cases.push_back({"header cut short", bytes, ReadError::kTooShort});
  }
  cases.push_back(
      {"record cut short before its rdlength",
       RawPacket(RawPacket::kResponse, 0, 1).Name({"a"}).U16(kTypeA).U16(1).U32(0).bytes,
       ReadError::kCutShort});
  // The label claims five bytes and takes a, b and three of the zeros; the next zero ends the
  // name. Six bytes are then left where type, class, TTL and rdlength need ten.
  cases.push_back(
      {"name cut short",
       RawPacket(RawPacket::kResponse, 0, 1).Raw({5, 'a', 'b'}).U32(0).U32(0).U16(0).bytes,
       ReadError::kCutShort});
  // The rdlength says 100 but 4 bytes follow, so there is no next record to step to and the packet
  // is refused rather than the record skipped.
  cases.push_back({"rdata past the end",
                   RawPacket(RawPacket::kResponse, 0, 1)
                       .Name({"a"})
                       .RecordHead(kTypeA, 100)
                       .U32(kAddress)
                       .bytes,
                   ReadError::kRdataPastEnd});
  cases.push_back({"65535 answers in a bare header",
                   RawPacket(RawPacket::kResponse, 0, 65535).bytes, ReadError::kCountsTooLarge});
  // The four counts add up to 262140, which a 16-bit sum would wrap to 65532; the extra four bytes
  // put the packet just past a bare header.
  cases.push_back({"65535 of every section",
                   RawPacket(RawPacket::kResponse, 65535, 65535, 65535, 65535).U32(0).bytes,
                   ReadError::kCountsTooLarge});
  // The question's name starts right after the 12-byte header, so offset 12 is the pointer's own
  // position.
  cases.push_back({"pointer to itself",
                   RawPacket(RawPacket::kQuery, 1, 0).Pointer(12).U16(kTypePtr).U16(1).bytes,
                   ReadError::kBadPointer});
  // "a" at 12, then a pointer back to 12: backwards, yet a loop.
  cases.push_back(
      {"pointer back into its own name",
       RawPacket(RawPacket::kQuery, 1, 0).Labels({"a"}).Pointer(12).U16(kTypePtr).U16(1).bytes,
       ReadError::kBadPointer});
  // 12: "a", ->16; 16: "b", ->12; the question's name starts at 18.
  cases.push_back({"two-step pointer loop",
                   RawPacket(RawPacket::kQuery, 1, 0)
                       .Labels({"a"})
                       .Pointer(16)
                       .Labels({"b"})
                       .Pointer(12)
                       .Pointer(12)
                       .U16(kTypePtr)
                       .U16(1)
                       .bytes,
                   ReadError::kBadPointer});
  // Header 12, pointer 2, type 2 and class 2 put the name "a" at offset 18. A perfectly readable
  // name is there, so the direction alone makes the pointer bad.
  cases.push_back(
      {"forward pointer",
       RawPacket(RawPacket::kQuery, 1, 0).Pointer(18).U16(kTypePtr).U16(1).Name({"a"}).bytes,
       ReadError::kBadPointer});
  // Offset 4 lies backwards, as a pointer should, but inside the header, where no name can start.
  cases.push_back({"pointer into the header",
                   RawPacket(RawPacket::kQuery, 1, 0).Pointer(4).U16(kTypePtr).U16(1).bytes,
                   ReadError::kBadPointer});
  cases.push_back({"name of 256 bytes (4 labels of 63, 1 of 2)",
                   [] {
                     // Four labels of 63 take 4 * 64 = 256 bytes, the inserted one 3 and the final
                     // zero 1, so 260 in all against the limit of 255.
                     auto b = NameOfLabels(4, 63);
                     b.insert(b.end() - 5, {2, 'y', 'y'});
                     return b;
                   }(),
                   ReadError::kNameTooLong});
  cases.push_back({"name of 321 bytes", NameOfLabels(5, 63), ReadError::kNameTooLong});
  // A length byte of 64 is 0x40: its top two bits are 01, neither a plain label (00) nor a pointer
  // (11).
  cases.push_back({"label of 64 bytes", NameOfLabels(1, 64), ReadError::kBadLabel});
  cases.push_back({"extended label type 0x80",
                   RawPacket(RawPacket::kQuery, 1, 0).Raw({0x80, 0}).U16(kTypePtr).U16(1).bytes,
                   ReadError::kBadLabel});
  cases.push_back({"opcode 1",
                   [] {
                     auto b = RawPacket(RawPacket::kQuery, 0, 0).bytes;
                     // Byte 2 is the high byte of the flags, where the opcode sits in bits 3 to 6,
                     // so 0x08 sets opcode 1 and leaves the response bit clear.
                     b[2] = 0x08;
                     return b;
                   }(),
                   ReadError::kNotMdns});
  // An oversized datagram gives the same error as one shorter than the header.
  cases.push_back(
      {"over 9000 bytes", std::vector<std::uint8_t>(kMaxMessage + 1, 0), ReadError::kTooShort});
  // The rdata starts at 25 and the packet ends at 27, so offset 30 is past both. A bad name
  // refuses the whole packet even inside rdata, unlike the next case, where the name is sound but
  // the length is not.
  cases.push_back(
      {"bad name inside PTR rdata",
       RawPacket(RawPacket::kResponse, 0, 1).Name({"a"}).RecordHead(kTypePtr, 2).Pointer(30).bytes,
       ReadError::kBadPointer});
  // The target "b" takes 3 of the 4 rdata bytes; the leftover byte makes the record bad, but its
  // end is still known.
  cases.push_back({"PTR target short of its rdata",
                   RawPacket(RawPacket::kResponse, 0, 1)
                       .Name({"a"})
                       .RecordHead(kTypePtr, 4)
                       .Name({"b"})
                       .U8(0)
                       .bytes,
                   ReadError::kNone, 0, 1});
  cases.push_back({"SRV rdata under 6 bytes",
                   RawPacket(RawPacket::kResponse, 0, 1)
                       .Name({"a"})
                       .RecordHead(kTypeSrv, 3)
                       .Raw({0, 0, 0})
                       .bytes,
                   ReadError::kNone, 0, 1});
  // Written field by field because RecordHead can only write class 1. Type, length and address are
  // all good, so the class is the one reason for the skip.
  cases.push_back({"class CH",
                   RawPacket(RawPacket::kResponse, 0, 1)
                       .Name({"a"})
                       .U16(kTypeA)
                       .U16(3)
                       .U32(1)
                       .U16(4)
                       .U32(kAddress)
                       .bytes,
                   ReadError::kNone, 0, 1});
  cases.push_back({"name of exactly 255 bytes",
                   [] {
                     auto b = NameOfLabels(3, 63);
                     // Three labels of 63 take 192 bytes. The 61 z's go in before the final zero,
                     // then their length byte before them: 192 + 62 + 1 = 255, the longest name
                     // allowed. The packet holds a question only, hence 0 records.
                     b.insert(b.end() - 5, 61, 'z');
                     b.insert(b.end() - 5 - 61, 61);
                     return b;
                   }(),
                   ReadError::kNone});
  cases.push_back(
      {"a good announcement", Announcement("NIVAR-x", "h", 80, kAddress), ReadError::kNone, 3, 0});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message m;
    const ReadError error = ReadMessage(c.bytes, &m);
    EXPECT_EQ(error, c.error) << Describe(error);
    if (error != ReadError::kNone) continue;
    EXPECT_EQ(m.records.size(), c.records);
    EXPECT_EQ(m.skipped, c.skipped);
    // The counts alone would not show which record was dropped; these checks prove that no bad
    // address or zero port is among those kept.
    for (const Record& r : m.records) {
      if (const auto* a = std::get_if<AData>(&r.data)) {
        EXPECT_EQ(a->address, kAddress);
      }
      if (const auto* srv = std::get_if<SrvData>(&r.data)) {
        EXPECT_NE(srv->port, 0);
      }
    }
  }
}

// What a real responder sends: PTR, SRV, TXT and A with every repeated
// name compressed, the SRV target and the A owner sharing "gw.local.".
TEST(WireReaderTest, ACompressedAnnouncementReadsExactly) {
  // The offsets in pointers are counted by hand, so changing any earlier name or field moves every
  // later one. The SRV and TXT owners need two hops, 40 and then 12, and offset 23 enters the
  // first name in its middle.
  RawPacket p(RawPacket::kResponse, 0, 4);
  p.Name({"_http", "_tcp", "local"}).RecordHead(kTypePtr, 15);  // name at 12, "local" at 23
  p.Labels({"NIVAR-Office"}).Pointer(12);                       // rdata at 40
  // 0x8001 is class IN with the top bit set, which mDNS uses for cache-flush; the reader has to
  // strip it before checking the class.
  p.Pointer(40).U16(kTypeSrv).U16(0x8001).U32(120).U16(11);     // cache-flush
  p.U16(0).U16(0).U16(8080).Labels({"gw"}).Pointer(23);         // target at 73
  p.Pointer(40).RecordHead(kTypeTxt, 1).U8(0);
  p.Pointer(73).RecordHead(kTypeA, 4, 4500).U32(kAddress);
  // Stops the test if the bytes no longer fit the hand-counted offsets: 55 up to the end of the
  // PTR, then 23 for SRV, 13 for TXT and 16 for A.
  ASSERT_EQ(p.size(), 107u);

  Message m;
  ASSERT_EQ(ReadMessage(p.bytes, &m), ReadError::kNone);
  EXPECT_TRUE(m.response);
  EXPECT_TRUE(m.questions.empty());
  EXPECT_EQ(m.skipped, 0);
  ASSERT_EQ(m.records.size(), 4u);

  EXPECT_EQ(m.records[0].name.Text(), "_http._tcp.local.");
  EXPECT_EQ(std::get<PtrData>(m.records[0].data).target.Text(), "NIVAR-Office._http._tcp.local.");
  EXPECT_EQ(m.records[1].name.Text(), "NIVAR-Office._http._tcp.local.");
  EXPECT_TRUE(m.records[1].cache_flush);
  const auto& srv = std::get<SrvData>(m.records[1].data);
  EXPECT_EQ(srv.port, 8080);
  EXPECT_EQ(srv.target.Text(), "gw.local.");
  // A TXT record is kept as OtherData and not counted as skipped, so it still holds its place in
  // the list.
  EXPECT_TRUE(std::holds_alternative<OtherData>(m.records[2].data));
  EXPECT_EQ(m.records[3].name.Text(), "gw.local.");
  EXPECT_EQ(m.records[3].ttl, 4500u);
  EXPECT_EQ(std::get<AData>(m.records[3].data).address, kAddress);
}

TEST(WireWriterTest, WhatTheWriterWritesReadsBack) {
  const Name type = Name::FromDotted("_http._tcp.local.");
  // Prefixed takes the instance as a single label; FromDotted would split it at the dot.
  const Name service = Name::Prefixed("NIVAR-a.b [x]", type);  // a dot inside the instance label
  const Name host = Name::FromDotted("gw.local.");

  MessageWriter query(false);
  query.AddQuestion(type, kTypePtr);
  query.AddQuestion(service, kTypeSrv, true);
  Message q;
  ASSERT_EQ(ReadMessage(query.Finish(), &q), ReadError::kNone);
  EXPECT_FALSE(q.response);
  ASSERT_EQ(q.questions.size(), 2u);
  EXPECT_FALSE(q.questions[0].unicast_reply);
  EXPECT_TRUE(q.questions[1].unicast_reply);
  EXPECT_TRUE(SameName(q.questions[1].name, service));
  EXPECT_EQ(q.questions[1].type, kTypeSrv);

  MessageWriter answer(true);
  answer.AddPtr(Section::kAnswer, type, service, 120);
  answer.AddSrv(Section::kAdditional, service, 443, host, 120, true);
  answer.AddEmptyTxt(Section::kAdditional, service, 120, true);
  // TTL 0 is how mDNS withdraws a record, so the reader must keep it and pass the zero on.
  answer.AddA(Section::kAdditional, host, kAddress, 0, true);
  const auto bytes = answer.Finish();
  EXPECT_EQ(bytes.size(), answer.size());
  Message a;
  ASSERT_EQ(ReadMessage(bytes, &a), ReadError::kNone);
  ASSERT_EQ(a.records.size(), 4u);
  EXPECT_EQ(a.records[0].section, Section::kAnswer);
  // Compares label by label, so a name split at the inner dot would fail here.
  EXPECT_EQ(std::get<PtrData>(a.records[0].data).target.labels, service.labels);
  EXPECT_EQ(a.records[1].section, Section::kAdditional);
  EXPECT_EQ(std::get<SrvData>(a.records[1].data).port, 443);
  EXPECT_EQ(a.records[3].ttl, 0u);
  EXPECT_EQ(std::get<AData>(a.records[3].data).address, kAddress);
}

TEST(NameTest, ComparedAsDnsDoesIgnoringAsciiCaseOnly) {
  const Name a = Name::FromDotted("NIVAR-Office._HTTP._tcp.local.");
  // The missing final dot makes no difference, nor does case.
  EXPECT_TRUE(SameName(a, Name::FromDotted("nivar-office._http._TCP.LOCAL")));
  EXPECT_EQ(a.Key(), Name::FromDotted("nivar-office._http._tcp.local.").Key());
  EXPECT_FALSE(SameName(a, Name::FromDotted("NIVAR-Office._http._tcp.local.x")));
  EXPECT_TRUE(a.EndsWith(Name::FromDotted("_http._tcp.local.")));
  // One label "a.b" is not the two labels "a" and "b".
  EXPECT_FALSE(SameName(Name::Prefixed("a.b", Name{}), Name::FromDotted("a.b")));
  // Keys must keep label boundaries too, or two different names would share one entry wherever the
  // key is used for lookup.
  EXPECT_NE(Name::Prefixed("a.b", Name{}).Key(), Name::FromDotted("a.b").Key());
}

}  // namespace
}  // namespace nivar::mdns
