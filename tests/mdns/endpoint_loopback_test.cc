// The endpoint's Windows socket on the loopback interface alone: it opens
// there, a datagram sent to its port on 127.0.0.1 arrives with the
// loopback's index and goes to the reader and the role, and the wake-up
// ends a wait that nothing else would. Unicast to 127.0.0.1 only: nothing
// is sent to the group, so nothing leaves the machine.

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "mdns/endpoint.h"
#include "mdns/endpoint_io.h"
#include "mdns/wire_writer.h"
#include "support/wait.h"
#include "tests/mdns/raw_packet.h"

namespace nivar::mdns {
namespace {

using nivar::testing::kNeverThisLong;
using testing::Announcement;

constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

// What the endpoint told its role, for the test thread to wait on.
class Recorder final : public Role {
 public:
  void InterfacesChanged(const std::vector<Interface>& in_use, const std::vector<Interface>&,
                         const std::string& problem, Outbox&) override {
    std::lock_guard lock(mu_);
    in_use_ = in_use;
    problem_ = problem;
    ++changes_;
    cv_.notify_all();
  }
  void Take(const Message& message, const Arrival& from, Outbox&) override {
    std::lock_guard lock(mu_);
    heard_.push_back({message, from});
    cv_.notify_all();
  }
  Clock::time_point Tick(Clock::time_point, Outbox&) override { return Clock::time_point::max(); }

  struct Heard {
    Message message;
    Arrival from;
  };
  // Waits for the first interface report; false if it never comes.
  bool WaitForInterfaces(std::vector<Interface>* in_use, std::string* problem) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, kNeverThisLong, [&] { return changes_ > 0; })) return false;
    *in_use = in_use_;
    *problem = problem_;
    return true;
  }
  // Waits for `n` messages taken; false if they never come.
  bool WaitForHeard(std::size_t n, std::vector<Heard>* heard) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, kNeverThisLong, [&] { return heard_.size() >= n; })) return false;
    *heard = heard_;
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int changes_ = 0;
  std::vector<Interface> in_use_;
  std::string problem_;
  std::vector<Heard> heard_;
};

// A plain UDP socket on 127.0.0.1 that sends to the endpoint.
class Sender {
 public:
  Sender() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(kLoopback);
    int size = sizeof local;
    if (socket_ != INVALID_SOCKET &&
        ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) == 0)
      port_ = ntohs(local.sin_port);
  }
  ~Sender() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    if (started_) ::WSACleanup();
  }
  std::uint16_t port() const { return port_; }

  bool SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kLoopback);
    return ::sendto(socket_, reinterpret_cast<const char*>(bytes.data()),
                    static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == static_cast<int>(bytes.size());
  }

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

TEST(EndpointLoopbackTest, OpensOnTheLoopbackAndTellsWhereEachDatagramArrived) {
  Recorder role;
  Endpoint endpoint;
  EndpointOptions options;
  options.only_address = kLoopback;
  options.port = 0;  // unicast reaches it alone, not the system's responder on 5353
  std::string err;
  ASSERT_TRUE(endpoint.Start(role, options, &err)) << err;
  ASSERT_NE(endpoint.port(), 0);

  std::vector<Interface> in_use;
  std::string problem;
  ASSERT_TRUE(role.WaitForInterfaces(&in_use, &problem));
  ASSERT_EQ(in_use.size(), 1u) << problem;
  EXPECT_EQ(in_use[0].address, kLoopback);
  EXPECT_NE(in_use[0].index, 0u);
  EXPECT_FALSE(in_use[0].name.empty());
  EXPECT_EQ(problem, "");

  // Refused by the reader; a response not from port 5353, dropped; then a
  // query, which the role takes.
  Sender sender;
  ASSERT_NE(sender.port(), 0);
  const Name type = Name::FromDotted("_http._tcp.local.");
  MessageWriter query(false);
  query.AddQuestion(type, kTypePtr);
  ASSERT_TRUE(sender.SendTo(endpoint.port(), {0x00, 0x01, 0x02}));
  ASSERT_TRUE(
      sender.SendTo(endpoint.port(), Announcement("NIVAR-Office", "office", 80, 0xC0A8010A)));
  ASSERT_TRUE(sender.SendTo(endpoint.port(), query.Finish()));

  std::vector<Recorder::Heard> heard;
  ASSERT_TRUE(role.WaitForHeard(1, &heard));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_FALSE(heard[0].message.response);
  ASSERT_EQ(heard[0].message.questions.size(), 1u);
  EXPECT_TRUE(SameName(heard[0].message.questions[0].name, type));
  EXPECT_EQ(heard[0].from.interface_index, in_use[0].index);
  EXPECT_EQ(heard[0].from.source, kLoopback);
  EXPECT_EQ(heard[0].from.source_port, sender.port());
  EXPECT_EQ(endpoint.refused(), 1u);
  EXPECT_EQ(endpoint.dropped(), 1u);
  EXPECT_EQ(endpoint.received(), 3u);

  endpoint.Stop();
  EXPECT_FALSE(endpoint.running());
  EXPECT_EQ(endpoint.port(), 0);
}

TEST(EndpointLoopbackTest, WakeEndsAWaitThatNothingElseWouldEnd) {
  EndpointIo io;
  std::string err;
  ASSERT_TRUE(io.Open(0, &err)) << err;
  // An hour: only the wake-up can end it within the test's life.
  constexpr int kHourMs = 60 * 60 * 1000;
  auto waited = std::async(std::launch::async, [&io] { return io.Wait(kHourMs); });
  io.Wake();
  ASSERT_EQ(waited.wait_for(kNeverThisLong), std::future_status::ready);
  EXPECT_FALSE(waited.get().failed);
}

}  // namespace
}  // namespace nivar::mdns
