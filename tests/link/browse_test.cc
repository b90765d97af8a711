// The gateway browse: the naming rules, and whole browses against simulated
// announcements, hostile senders and floods inside a network namespace of
// the test's own, and across two links to further namespaces.

#include "link/browse.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "link/snapshot.h"
#include "link/ws_link.h"
#include "sim/gateway_model.h"
#include "sim/linked_network.h"
#include "sim/mdns_announcer.h"
#include "sim/private_network.h"
#include "sim/ws_server.h"
#include "support/examples.h"
#include "support/wait.h"
#include "tests/mdns/raw_packet.h"

namespace nivar {
namespace {

using namespace std::chrono_literals;
using mdns::testing::Announcement;
using mdns::testing::RawPacket;
using sim::MdnsAnnouncer;
using Entry = std::pair<std::string, std::string>;  // display name, address

// Only against a hang: every wait below ends as soon as its event comes.
constexpr auto kNeverThisLong = 30s;

TEST(GatewayNameTest, ListedOnlyWithUpperCaseNivarAndShownWithoutTheType) {
  struct Case {
    const char* full_name;
    bool listed;
    const char* display;
  };
  const Case cases[] = {
      {"NIVAR-Office._http._tcp.local.", true, "NIVAR-Office"},
      {"Kitchen NIVAR gateway._http._tcp.local.", true, "Kitchen NIVAR gateway"},
      {"Office._http._tcp.local.", false, "Office"},
      {"nivar-office._http._tcp.local.", false, "nivar-office"},
      {"Nivar-Office._http._tcp.local.", false, "Nivar-Office"},
      {"NIVAR-[exec touch /tmp/x]._http._tcp.local.", true, "NIVAR-[exec touch /tmp/x]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full_name);
    EXPECT_EQ(IsGatewayService(c.full_name), c.listed);
    EXPECT_EQ(DisplayName(c.full_name), c.display);
  }
}

TEST(GatewayNameTest, AddressCarriesThePortOnlyWhenItIsNot80) {
  EXPECT_EQ(GatewayAddress(0xC0A8010A, 80), "192.168.1.10");
  EXPECT_EQ(GatewayAddress(0xC0A8010A, 8080), "192.168.1.10:8080");
  EXPECT_EQ(GatewayAddress(0x7F000001, 40123), "127.0.0.1:40123");
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++n;
    closedir(dir);
  }
  return n;
}

// What a browse has handed to the selection page so far.
class Found {
 public:
  GatewayFound Callback() {
    return [this](const std::string& name, const std::string& address) {
      std::lock_guard lock(mu_);
      entries_.emplace_back(name, address);
      cv_.notify_all();
    };
  }

  BrowseStatusChanged StatusCallback() {
    return [this](const BrowseStatus& status) {
      std::lock_guard lock(mu_);
      status_ = status;
      cv_.notify_all();
    };
  }

  // Waits until the browse says it searches `interface` ("lo (127.0.0.1)").
  bool WaitForInterface(const std::string& interface) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kNeverThisLong, [&] {
      const auto& in = status_.interfaces;
      return std::find(in.begin(), in.end(), interface) != in.end();
    });
  }

  bool WaitForProblem(const std::string& problem) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kNeverThisLong, [&] { return status_.problem == problem; });
  }

  BrowseStatus status() {
    std::lock_guard lock(mu_);
    return status_;
  }

  // Waits until an entry named `name` has come, or gives up after a very
  // long time so a broken browse fails instead of hanging.
  bool WaitFor(const std::string& name,
               std::chrono::steady_clock::duration within = kNeverThisLong) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, within, [&] {
      for (const Entry& e : entries_)
        if (e.first == name) return true;
      return false;
    });
  }

  bool WaitForEntry(const Entry& entry) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kNeverThisLong, [&] {
      return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
    });
  }

  std::vector<Entry> entries() {
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Entry> entries_;
  BrowseStatus status_;
};

// Sends datagrams of the test's making to the mDNS group from port 5353,
// as a hostile responder on the same link would.
class RawSender {
 public:
  RawSender() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1, off = 0;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(5353);
    ip_mreqn out{};
    out.imr_ifindex = static_cast<int>(::if_nametoindex("lo"));
    ok_ = fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
          ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0 &&
          ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) == 0 &&
          ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) == 0 &&
          ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  }
  ~RawSender() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

  bool Send(const std::vector<std::uint8_t>& bytes) {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(5353);
    group.sin_addr.s_addr = htonl(0xE00000FB);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&group),
                    sizeof group) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

constexpr std::uint32_t kLoopback = 0x7F000001;

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = sim::EnterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
  }

  MdnsAnnouncer& Announce(const std::string& instance, const std::string& address, int port) {
    announcers_.push_back(std::make_unique<MdnsAnnouncer>(instance, address, port));
    std::string err;
    EXPECT_TRUE(announcers_.back()->Start(&err)) << err;
    return *announcers_.back();
  }

  std::vector<std::unique_ptr<MdnsAnnouncer>> announcers_;
};

TEST_F(BrowseTest, ListsGatewaysByNameWithTheirAddress) {
  Announce("Office", "127.0.0.1", 80);
  Announce("nivar-lower", "127.0.0.1", 81);
  Announce("NIVAR-Office", "127.0.0.2", 80);
  Announce("NIVAR-[exec touch /tmp/x]", "127.0.0.1", 8080);

  Found found;
  GatewayBrowser browser(found.Callback());
  std::string err;
  ASSERT_TRUE(browser.Start(&err)) << err;
  ASSERT_TRUE(found.WaitFor("NIVAR-Office"));
  ASSERT_TRUE(found.WaitFor("NIVAR-[exec touch /tmp/x]"));
  browser.Close();

  auto entries = found.entries();
  std::sort(entries.begin(), entries.end());
  const std::vector<Entry> expected = {
      {"NIVAR-Office", "127.0.0.2"},
      {"NIVAR-[exec touch /tmp/x]", "127.0.0.1:8080"},  // the name as plain text
  };
  EXPECT_EQ(entries, expected);
}

TEST_F(BrowseTest, AServiceAnnouncedAgainIsListedOnce) {
  MdnsAnnouncer& first = Announce("NIVAR-First", "127.0.0.1", 80);
  Found found;
  GatewayBrowser browser(found.Callback());
  std::string err;
  ASSERT_TRUE(browser.Start(&err)) << err;
  ASSERT_TRUE(found.WaitFor("NIVAR-First"));

  // The first gateway says goodbye and announces itself afresh; a second
  // one comes up at the same time and shows the browse has heard both.
  first.Stop();
  ASSERT_TRUE(first.Start(&err)) << err;
  Announce("NIVAR-Second", "127.0.0.1", 80);
  ASSERT_TRUE(found.WaitFor("NIVAR-Second"));
  browser.Close();

  int first_entries = 0;
  for (const Entry& e : found.entries()) first_entries += e.first == "NIVAR-First";
  EXPECT_EQ(first_entries, 1);
}

TEST_F(BrowseTest, EndingABrowseClosesEverythingAndANewOneStartsAfresh) {
  Announce("NIVAR-Office", "127.0.0.1", 80);
  const int before = OpenDescriptors();

  GatewayBrowser never_started(nullptr);
  never_started.Close();  // harmless

  for (int browse = 0; browse < 2; ++browse) {
    SCOPED_TRACE(browse);
    Found found;
    GatewayBrowser browser(found.Callback());
    std::string err;
    ASSERT_TRUE(browser.Start(&err)) << err;
    ASSERT_TRUE(found.WaitFor("NIVAR-Office"));
    browser.Close();
    EXPECT_FALSE(browser.running());
    browser.Close();  // ending twice is harmless
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(found.entries().size(), 1u);  // each browse starts from nothing
  }
}

TEST_F(BrowseTest, ReportsTheInterfacesItSearches) {
  Found found;
  GatewayBrowser browser(found.Callback(), found.StatusCallback());
  std::string err;
  ASSERT_TRUE(browser.Start(&err)) << err;
  ASSERT_TRUE(found.WaitForInterface("lo (127.0.0.1)"));
  EXPECT_EQ(found.status().problem, "");
}

// A PC with no network up: the browse says so in plain words, runs on, and
// takes up the first interface that comes up.
TEST_F(BrowseTest, SaysWhenNoNetworkCanBeSearchedAndTakesUpOneThatComesUp) {
  Found found;
  GatewayBrowser browser(found.Callback(), found.StatusCallback());
  std::string why, err;
  bool told = false;
  // A namespace of its own for one thread, whose loopback is still down;
  // the browse's sockets open there.
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      why = std::string("cannot make a network namespace: ") + std::strerror(errno);
      return;
    }
    if (!browser.Start(&err)) return;
    told = found.WaitForProblem("No network connection with multicast is up.");
    err = sim::LoopbackWithMulticast();
  }).join();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(browser.running()) << err;
  EXPECT_TRUE(told);
  ASSERT_EQ(err, "");
  ASSERT_TRUE(found.WaitForInterface("lo (127.0.0.1)"));
  EXPECT_EQ(found.status().problem, "");
}

// Records a gateway with an empty or a 3-byte A record, or port 0, could
// once be listed with an address made of whatever followed. Sent from the
// link itself, they are not listed, while a good gateway is.
TEST_F(BrowseTest, HostileAnnouncementsAreNotListedWhileAGoodOneIs) {
  RawSender hostile;
  ASSERT_TRUE(hostile.ok());
  Found found;
  GatewayBrowser browser(found.Callback());
  std::string err;
  ASSERT_TRUE(browser.Start(&err)) << err;
  Announce("NIVAR-Good", "127.0.0.1", 80);
  ASSERT_TRUE(found.WaitFor("NIVAR-Good"));

  ASSERT_TRUE(hostile.Send(Announcement("NIVAR-EmptyA", "h1", 80, kLoopback, 0)));
  ASSERT_TRUE(hostile.Send(Announcement("NIVAR-ShortA", "h2", 80, kLoopback, 3)));
  ASSERT_TRUE(hostile.Send(Announcement("NIVAR-Port0", "h3", 0, kLoopback)));
  // Sent last on the same path, so read last: once it is listed, the
  // browse has read the others.
  ASSERT_TRUE(hostile.Send(Announcement("NIVAR-Marker", "h4", 8080, kLoopback)));
  ASSERT_TRUE(found.WaitFor("NIVAR-Marker"));
  browser.Close();

  auto entries = found.entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<Entry>{{"NIVAR-Good", "127.0.0.1"}, {"NIVAR-Marker", "127.0.0.1:8080"}}));
}

// A sender floods the group with new names, records for unknown hosts and
// malformed packets as fast as it can. The browse still lists the good
// gateway, and Close returns while the flood goes on: the browse's thread
// looks at its stop flag between datagrams and holds nothing Close waits on.
TEST_F(BrowseTest, AFloodNeitherHidesAGatewayNorHoldsUpClose) {
  constexpr long kFloodBeforeGateway = 20000;
  RawSender flood;
  ASSERT_TRUE(flood.ok());
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread flooder([&] {
    const auto loop = RawPacket(RawPacket::kResponse, 1, 0).Pointer(12).U16(12).U16(1).bytes;
    const auto counts = RawPacket(RawPacket::kResponse, 0, 65535).bytes;
    for (std::uint32_t i = 0; !stop; ++i) {
      const std::string name = "NIVAR-flood-" + std::to_string(i);
      switch (i % 4) {
        case 0:
          flood.Send(Announcement(name, "flood-" + std::to_string(i), 80, kLoopback, 0));
          break;
        case 1:
          flood.Send(loop);
          break;
        case 2:
          flood.Send(counts);
          break;
        default: {
          RawPacket a(RawPacket::kResponse, 0, 1);
          a.Name({name, "local"}).RecordHead(1, 4, 0x7FFFFFFF).U32(i);
          flood.Send(a.bytes);
        }
      }
      ++sent;
    }
  });
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& t;
    ~Joiner() {
      stop = true;
      t.join();
    }
  } joiner{stop, flooder};

  Found found;
  GatewayBrowser browser(found.Callback());
  std::string err;
  ASSERT_TRUE(browser.Start(&err)) << err;
  // The gateway comes up in the middle of the flood.
  ASSERT_TRUE(testing::WaitUntil([&] { return sent >= kFloodBeforeGateway; }))
      << "the flood sent only " << sent << " answers";
  Announce("NIVAR-Good", "127.0.0.1", 80);
  // A flood that outruns the browse's reading has the kernel drop datagrams,
  // the gateway's among them; a gateway answers again (the browse's
  // queries), here as often as the test looks. A slow build (the sanitizers)
  // drops the most.
  RawSender again;
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(testing::WaitUntil([&] {
    again.Send(Announcement("NIVAR-Good", "good", 80, kLoopback));
    return found.WaitFor("NIVAR-Good", std::chrono::milliseconds(50));
  }));

  auto closed = std::async(std::launch::async, [&] { browser.Close(); });
  ASSERT_EQ(closed.wait_for(kNeverThisLong), std::future_status::ready);
  EXPECT_FALSE(browser.running());
  EXPECT_EQ(found.entries(), (std::vector<Entry>{{"NIVAR-Good", "127.0.0.1"}}));
}

// A simulated gateway (WebSocket server and announcement) on a link of its
// own: a further namespace joined to ours by a veth pair.
struct LinkedGateway {
  std::unique_ptr<sim::LinkedNetwork> net;
  std::unique_ptr<sim::GatewayModel> model;
  std::unique_ptr<sim::WsServer> server;
  std::unique_ptr<MdnsAnnouncer> announcer;

  ~LinkedGateway() {
    if (announcer) announcer->Stop();
    if (server) server->Stop();
  }

  // Empty when the gateway serves and announces, else why not.
  std::string Start(const std::string& instance, const std::string& plant) {
    std::string err;
    net = sim::LinkedNetwork::Create(&err);
    if (!net) return err;
    auto file = sim::GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
    if (!file) return err;
    auto state = file->state();
    state["plant"]["plant_name"] = plant;
    auto loaded = sim::GatewayModel::FromJson(state, &err);
    if (!loaded) return err;
    model = std::make_unique<sim::GatewayModel>(std::move(*loaded));
    server = std::make_unique<sim::WsServer>(*model);
    net->Run([&] {
      if (!server->Start(net->there(), 0, &err)) return;
      announcer = std::make_unique<MdnsAnnouncer>(instance, net->there(), server->port());
      announcer->Start(&err);
    });
    return err;
  }
};

// A PC with a cable to each of two links that do not route to each other
// (say Wi-Fi and Ethernet; the namespace's multicast route points at
// neither): one link is up before the browse starts, the other comes up
// while it runs. The browse searches both, lists each gateway once with its
// own address, and a login to each listed address reaches that gateway.
TEST_F(BrowseTest, GatewaysOnTwoLinksAreEachListedAndReachedAtTheirOwnAddress) {
  LinkedGateway one, two;
  if (auto why = one.Start("NIVAR-One", "Plant One"); !why.empty()) GTEST_SKIP() << why;

  Found found;
  GatewayBrowser browser(found.Callback(), found.StatusCallback());
  std::string err;
  ASSERT_TRUE(browser.Start(&err)) << err;
  if (auto why = two.Start("NIVAR-Two", "Plant Two"); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(found.WaitForInterface(one.net->interface() + " (" + one.net->here() + ")"));
  ASSERT_TRUE(found.WaitForInterface(two.net->interface() + " (" + two.net->here() + ")"));
  ASSERT_TRUE(found.WaitFor("NIVAR-One"));
  ASSERT_TRUE(found.WaitFor("NIVAR-Two"));
  browser.Close();

  auto entries = found.entries();
  std::sort(entries.begin(), entries.end());
  const std::vector<Entry> expected = {
      {"NIVAR-One", one.server->host()},
      {"NIVAR-Two", two.server->host()},
  };
  ASSERT_EQ(entries, expected);

  const std::pair<const Entry&, const char*> logins[] = {{entries[0], "Plant One"},
                                                         {entries[1], "Plant Two"}};
  for (const auto& [entry, plant] : logins) {
    SCOPED_TRACE(entry.first);
    WsLink link;
    DeviceSnapshot snap;
    link.WsDeviceDiscover(WsEndpoint(entry.second), plant, "nivar123", snap);
    EXPECT_NE(snap.Jcmd19Ln.find(plant), std::string::npos) << snap.Jcmd19Ln;
  }
}

// Two gateways with one factory name, each on a link of its own: both are
// listed, told apart by their address, and a login to each reaches that
// gateway.
TEST_F(BrowseTest, TwoGatewaysOfOneNameAreBothListedAndEachLoginReachesItsOwn) {
  LinkedGateway one, two;
  if (auto why = one.Start("NIVAR-LinkOne", "Plant One"); !why.empty()) GTEST_SKIP() << why;
  if (auto why = two.Start("NIVAR-LinkOne", "Plant Two"); !why.empty()) GTEST_SKIP() << why;

  Found found;
  GatewayBrowser browser(found.Callback(), found.StatusCallback());
  std::string err;
  ASSERT_TRUE(browser.Start(&err)) << err;
  ASSERT_TRUE(found.WaitFor("NIVAR-LinkOne"));
  // Whichever answers first, the browse goes on until the other is listed.
  const std::vector<Entry> expected = {{"NIVAR-LinkOne", one.server->host()},
                                       {"NIVAR-LinkOne", two.server->host()}};
  for (const Entry& e : expected) ASSERT_TRUE(found.WaitForEntry(e)) << e.second;
  browser.Close();
  EXPECT_FALSE(found.status().full);

  auto entries = found.entries();
  std::sort(entries.begin(), entries.end());
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(entries, sorted);

  const std::pair<const Entry&, const char*> logins[] = {{expected[0], "Plant One"},
                                                         {expected[1], "Plant Two"}};
  for (const auto& [entry, plant] : logins) {
    SCOPED_TRACE(entry.second);
    WsLink link;
    DeviceSnapshot snap;
    link.WsDeviceDiscover(WsEndpoint(entry.second), plant, "nivar123", snap);
    EXPECT_NE(snap.Jcmd19Ln.find(plant), std::string::npos) << snap.Jcmd19Ln;
  }
}

}  // namespace
}  // namespace nivar
