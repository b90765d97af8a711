// The browse's state machine, fed messages by hand and driven by a clock the
// test moves: what it lists, what it never lists, what it asks and when, and
// how much a hostile network can make it keep.

#include "link/browse_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/browse.h"
#include "mdns/wire_reader.h"
#include "tests/mdns/raw_packet.h"

namespace nivar {
namespace {

using namespace std::chrono_literals;
using mdns::testing::Announcement;
using mdns::testing::RawPacket;
using Gateway = BrowseState::Gateway;
using Found = std::vector<Gateway>;

constexpr std::uint32_t kAddress = 0xC0A8010A;  // 192.168.1.10
const BrowseState::Clock::time_point kStart{std::chrono::hours(1)};

mdns::Message Heard(const std::vector<std::uint8_t>& bytes) {
  mdns::Message m;
  EXPECT_EQ(mdns::ReadMessage(bytes, &m), mdns::ReadError::kNone);
  return m;
}

Found Take(BrowseState& state, const std::vector<std::uint8_t>& bytes) {
  Found found;
  state.Take(Heard(bytes), &found);
  return found;
}

// The questions of the queries due at `at`, as "name type" texts.
std::vector<std::string> Asked(BrowseState& state, BrowseState::Clock::time_point at) {
  std::vector<std::string> asked;
  for (const auto& query : state.Due(at))
    for (const mdns::Question& q : Heard(query).questions)
      asked.push_back(q.name.Text() + " " + std::to_string(q.type));
  return asked;
}

// The announcement's records with TTL 0.
std::vector<std::uint8_t> Goodbye(std::string_view instance) {
  RawPacket p(RawPacket::kResponse, 0, 3);
  const std::size_t service_wire = 1 + instance.size() + 18;
  p.Name({"_http", "_tcp", "local"}).RecordHead(12, static_cast<std::uint16_t>(service_wire), 0);
  p.Name({instance, "_http", "_tcp", "local"});
  p.Name({instance, "_http", "_tcp", "local"}).RecordHead(33, 6 + 10, 0).U16(0).U16(0).U16(80);
  p.Name({"gw", "local"});
  p.Name({"gw", "local"}).RecordHead(1, 4, 0).U32(kAddress);
  return p.bytes;
}

TEST(BrowseStateTest, ListsAGatewayOnceFromItsAnnouncement) {
  BrowseState state;
  EXPECT_EQ(Take(state, Announcement("NIVAR-Office", "gw", 80, kAddress)),
            (Found{{"NIVAR-Office", "192.168.1.10"}}));
  // Heard again, on another interface, after a goodbye: still one entry.
  EXPECT_TRUE(Take(state, Announcement("NIVAR-Office", "gw", 80, kAddress)).empty());
  EXPECT_TRUE(Take(state, Goodbye("NIVAR-Office")).empty());
  EXPECT_TRUE(Take(state, Announcement("NIVAR-Office", "gw", 80, kAddress)).empty());
  EXPECT_EQ(state.services(), 1u);

  EXPECT_EQ(Take(state, Announcement("Kitchen NIVAR", "gw2", 8080, 0x0A000001)),
            (Found{{"Kitchen NIVAR", "10.0.0.1:8080"}}));
}

TEST(BrowseStateTest, ListsNothingWithoutAPortAndAUsableAddress) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto as_query = Announcement("NIVAR-x", "gw", 80, kAddress);
  as_query[2] = 0;  // QR 0: a query carrying known answers, or our own
  auto other_type = Announcement("NIVAR-x", "gw", 80, kAddress);
  other_type[13] = 'f';  // "_http" -> "_fttp"
  const Case cases[] = {
      {"empty A record", Announcement("NIVAR-x", "gw", 80, kAddress, 0)},
      {"3-byte A record", Announcement("NIVAR-x", "gw", 80, kAddress, 3)},
      {"port 0", Announcement("NIVAR-x", "gw", 0, kAddress)},
      {"address 0.0.0.0", Announcement("NIVAR-x", "gw", 80, 0)},
      {"multicast address", Announcement("NIVAR-x", "gw", 80, 0xE00000FB)},
      {"broadcast address", Announcement("NIVAR-x", "gw", 80, 0xFFFFFFFF)},
      {"no NIVAR", Announcement("Office", "gw", 80, kAddress)},
      {"lower-case nivar", Announcement("nivar-office", "gw", 80, kAddress)},
      {"a query", as_query},
      {"another service type", other_type},
      {"a goodbye", Goodbye("NIVAR-x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrowseState state;
    EXPECT_TRUE(Take(state, c.bytes).empty());
  }
}

TEST(BrowseStateTest, AsksAtOnceThenBacksOff) {
  BrowseState state({.first_retry = 1s, .max_retry = 4s, .resolve_gap = 100ms});
  EXPECT_FALSE(state.asked());
  const std::string browse = "_http._tcp.local. 12";
  struct Step {
    std::chrono::milliseconds at;
    bool asks;
  };
  const Step steps[] = {{0ms, true},      {1ms, false},   {999ms, false},  {1000ms, true},
                        {2999ms, false},  {3000ms, true}, {6999ms, false}, {7000ms, true},
                        {10999ms, false}, {11000ms, true}};  // 1 s, 2 s, 4 s, then 4 s at most
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at.count());
    EXPECT_EQ(Asked(state, kStart + s.at),
              s.asks ? std::vector{browse} : std::vector<std::string>{});
  }
  EXPECT_TRUE(state.asked());
  EXPECT_EQ(state.next_due(), kStart + 15s);
}

// A responder that answers with one record at a time: the browse asks for
// the SRV, then for the host's address, each soon after it learns it needs
// it, and lists the gateway when the address comes.
TEST(BrowseStateTest, ResolvesAServiceItHeardOfByAskingForWhatIsMissing) {
  BrowseState state({.first_retry = 1s, .max_retry = 30s, .resolve_gap = 100ms});
  Asked(state, kStart);
  const std::string service = "NIVAR-Office._http._tcp.local.";

  RawPacket ptr(RawPacket::kResponse, 0, 1);
  ptr.Name({"_http", "_tcp", "local"})
      .RecordHead(12, 31)
      .Name({"NIVAR-Office", "_http", "_tcp", "local"});
  EXPECT_TRUE(Take(state, ptr.bytes).empty());
  EXPECT_EQ(state.next_due(), kStart + 100ms);
  EXPECT_TRUE(Asked(state, kStart + 99ms).empty());
  EXPECT_EQ(Asked(state, kStart + 100ms), std::vector{service + " 33"});

  RawPacket srv(RawPacket::kResponse, 0, 1);
  srv.Name({"NIVAR-Office", "_http", "_tcp", "local"}).RecordHead(33, 16).U16(0).U16(0).U16(8080);
  srv.Name({"gw", "local"});
  EXPECT_TRUE(Take(state, srv.bytes).empty());
  EXPECT_EQ(Asked(state, kStart + 200ms), std::vector<std::string>{"gw.local. 1"});

  RawPacket a(RawPacket::kResponse, 0, 1);
  a.Name({"GW", "local"}).RecordHead(1, 4).U32(kAddress);  // names match whatever their case
  EXPECT_EQ(Take(state, a.bytes), (Found{{"NIVAR-Office", "192.168.1.10:8080"}}));
  // Resolved: the retries ask the browse question only.
  EXPECT_EQ(Asked(state, kStart + 1s), std::vector<std::string>{"_http._tcp.local. 12"});
}

TEST(BrowseStateTest, AFloodOfNamesKeepsItBoundedAndANewGatewayIsStillListed) {
  BrowseState state;
  Asked(state, kStart);
  for (int i = 0; i < 10000; ++i) {
    const std::string name = "NIVAR-flood-" + std::to_string(i);
    RawPacket ptr(RawPacket::kResponse, 0, 1);
    ptr.Name({"_http", "_tcp", "local"})
        .RecordHead(12, static_cast<std::uint16_t>(name.size() + 19), 0xFFFFFFFF)
        .Name({name, "_http", "_tcp", "local"});
    Take(state, ptr.bytes);
    ASSERT_LE(state.services(), GatewayBrowser::kMaxServices);
  }
  EXPECT_EQ(state.services(), GatewayBrowser::kMaxServices);
  for (const auto& query : state.AllQueries()) EXPECT_LE(query.size(), 1400u);

  EXPECT_EQ(Take(state, Announcement("NIVAR-Office", "gw", 80, kAddress)),
            (Found{{"NIVAR-Office", "192.168.1.10"}}));
}

// Factory names are alike: gateways announcing one name are one entry per
// name and address, whatever host names they give.
TEST(BrowseStateTest, OneNameAtTwoAddressesIsTwoEntries) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    const char* host_one;
    const char* host_two;
    std::uint16_t port_two;
    std::uint32_t address_two;
    Found second;  // what the second announcement lists
  };
  const Case cases[] = {
      {"same host name, two links",
       "gw",
       "gw",
       80,
       0xC0A8020A,
       {{"NIVAR-LinkOne", "192.168.2.10"}}},
      {"two host names", "gw-a", "gw-b", 80, 0xC0A8020A, {{"NIVAR-LinkOne", "192.168.2.10"}}},
      {"same address, another port",
       "gw",
       "gw-b",
       8080,
       kAddress,
       {{"NIVAR-LinkOne", "192.168.1.10:8080"}}},
      {"the same gateway heard again", "gw", "gw", 80, kAddress, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrowseState state;
    EXPECT_EQ(Take(state, Announcement("NIVAR-LinkOne", c.host_one, 80, kAddress)),
              (Found{{"NIVAR-LinkOne", "192.168.1.10"}}));
    EXPECT_EQ(Take(state, Announcement("NIVAR-LinkOne", c.host_two, c.port_two, c.address_two)),
              c.second);
    // Heard again, on another interface: nothing more.
    EXPECT_TRUE(
        Take(state, Announcement("NIVAR-LinkOne", c.host_two, c.port_two, c.address_two)).empty());
    EXPECT_TRUE(Take(state, Announcement("NIVAR-LinkOne", c.host_one, 80, kAddress)).empty());
    EXPECT_EQ(state.services(), 1u);
    EXPECT_FALSE(state.capped());
  }
}

// A site with more gateways than the browse tracks at once: every one that
// answers is listed, and the state says when something had to make way.
TEST(BrowseStateTest, PastTheLimitGatewaysThatAnswerAreStillListedAndItSaysSo) {
  BrowseState state;
  Asked(state, kStart);
  constexpr int kGateways = 600;
  for (int i = 0; i < kGateways; ++i) {
    const std::string name = "NIVAR-" + std::to_string(i);
    const auto address = 0x0A000000u + static_cast<std::uint32_t>(i) + 1;
    ASSERT_EQ(Take(state, Announcement(name, "h" + std::to_string(i), 80, address)).size(), 1u)
        << name;
    ASSERT_LE(state.services(), GatewayBrowser::kMaxServices);
    EXPECT_EQ(state.capped(), i >= static_cast<int>(GatewayBrowser::kMaxServices)) << i;
  }
  EXPECT_EQ(state.listed(), static_cast<std::size_t>(kGateways));

  // Unanswered names make way for one that answers, as listed ones do.
  BrowseState flooded;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "NIVAR-flood-" + std::to_string(i);
    RawPacket ptr(RawPacket::kResponse, 0, 1);
    ptr.Name({"_http", "_tcp", "local"})
        .RecordHead(12, static_cast<std::uint16_t>(name.size() + 19))
        .Name({name, "_http", "_tcp", "local"});
    Take(flooded, ptr.bytes);
  }
  EXPECT_TRUE(flooded.capped());
  EXPECT_EQ(Take(flooded, Announcement("NIVAR-Late", "gw", 80, kAddress)),
            (Found{{"NIVAR-Late", "192.168.1.10"}}));

  // The list itself is bounded too, and says so when full.
  BrowseState many;
  for (std::size_t i = 0; i < BrowseState::kMaxListed + 10; ++i)
    Take(many, Announcement("NIVAR-x", "h", 80, 0x0A000000u + static_cast<std::uint32_t>(i) + 1));
  EXPECT_EQ(many.listed(), BrowseState::kMaxListed);
  EXPECT_TRUE(many.capped());
}

// Names are bytes: what is not UTF-8 is shown as escapes, so different
// names never read alike, and no NUL reaches the page.
TEST(BrowseStateTest, NamesThatAreNotUtf8AreShownWithVisibleEscapes) {
  using namespace std::string_literals;
  struct Case {
    std::string instance;
    std::string listed;
  };
  const Case cases[] = {
      {"NIVAR-Caf\xC3\xA9", "NIVAR-Caf\xC3\xA9"},  // valid two-byte
      {"NIVAR-\xE2\x82\xAC\xF0\x9F\x94\xA5", "NIVAR-\xE2\x82\xAC\xF0\x9F\x94\xA5"},  // 3 and 4
      {"NIVAR-Caf\xE9", "NIVAR-Caf\\xE9"},  // Latin-1, not UTF-8
      {"NIVAR-\xFF", "NIVAR-\\xFF"},        // a lone 0xFF
      {"NIVAR-a\0b"s, "NIVAR-a\\x00b"},     // a real NUL
      {"NIVAR-a\xC0\x80"
       "b",
       "NIVAR-a\\xC0\\x80b"},                           // an overlong NUL
      {"NIVAR-\xED\xA0\x80", "NIVAR-\\xED\\xA0\\x80"},  // an encoded surrogate
      {"NIVAR-\xC3", "NIVAR-\\xC3"},                    // cut short
      {"NIVAR-tab\there", "NIVAR-tab\\x09here"},        // a control character
      {"NIVAR-\\xE9", "NIVAR-\\\\xE9"},                 // the escape as text
      {"NIVAR-end\\", "NIVAR-end\\"},                   // a backslash at the end
  };
  std::vector<std::string> shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    BrowseState state;
    const Found found = Take(state, Announcement(c.instance, "gw", 80, kAddress));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, c.listed);
    EXPECT_EQ(found[0].name.find('\0'), std::string::npos);
    shown.push_back(found[0].name);
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
}

}  // namespace
}  // namespace nivar
