// Gateway discovery: the naming rules, and whole browses against simulated
// announcements inside a network namespace of the test's own.

#include "link/discovery.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/mdns_announcer.h"
#include "sim/private_network.h"

namespace nivar {
namespace {

using namespace std::chrono_literals;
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

  // Waits until an entry named `name` has come, or gives up after a very
  // long time so a broken browse fails instead of hanging.
  bool WaitFor(const std::string& name) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kNeverThisLong, [&] {
      for (const Entry& e : entries_)
        if (e.first == name) return true;
      return false;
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
};

class DiscoveryTest : public ::testing::Test {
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

TEST_F(DiscoveryTest, ListsGatewaysByNameWithTheirAddress) {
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

TEST_F(DiscoveryTest, AServiceAnnouncedAgainIsListedOnce) {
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

TEST_F(DiscoveryTest, EndingABrowseClosesEverythingAndANewOneStartsAfresh) {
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

}  // namespace
}  // namespace nivar
