// The wizard on the network way while the local network floods it with mDNS
// answers: the window still answers and Next still logs in.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "network_wizard_fixture.h"
#include "support/wait.h"

namespace nivar::testing {
namespace {

// Ends the test program when an action has not returned after a generous
// while: a frozen window would otherwise hang the run without saying where.
class HangGuard {
 public:
  explicit HangGuard(std::string what)
      : what_(std::move(what)), thread_([this] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, kNeverThisLong, [this] { return done_; })) {
            std::fprintf(stderr, "hung: %s\n", what_.c_str());
            std::_Exit(EXIT_FAILURE);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Sends mDNS answers to the group without pause, each for a name never seen
// before, until it is destroyed.
class MdnsFlood {
 public:
  MdnsFlood() : thread_([this] { Run(); }) {}
  ~MdnsFlood() {
    stop_ = true;
    thread_.join();
  }
  std::uint64_t sent() const { return sent_; }

 private:
  void Run() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(5353);
    group.sin_addr.s_addr = inet_addr("224.0.0.251");
    for (std::uint32_t n = 0; !stop_; ++n) {
      const std::string packet = Answer(n);
      if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&group),
                   sizeof group) > 0)
        ++sent_;
    }
    ::close(fd);
  }

  // A response with one A record for "f<n>.local".
  static std::string Answer(std::uint32_t n) {
    const std::string label = "f" + std::to_string(n);
    std::string p = {0, 0, char(0x84), 0, 0, 0, 0, 1, 0, 0, 0, 0};
    p += char(label.size());
    p += label;
    p += "\x05local";
    p += '\0';
    p += std::string{0, 1, char(0x80), 1, 0, 0, 0, 120, 0, 4, 127, 0, 0, 1};
    return p;
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

TEST_F(OpenGatewayWizardTest, TheWindowAnswersAndNextWorksWhileTheBrowseIsFlooded) {
  MdnsFlood flood;
  ASSERT_TRUE(PumpUntil([&] { return flood.sent() > 1000; }));

  // Posted work and Tk's own timers still run.
  bool posted = false;
  ui_->Post([&] { posted = true; });
  ASSERT_TRUE(PumpUntil([&] { return posted; }));
  bool timer = false;
  const std::string cmd = ui_->NewCommand([&](const Words&) { timer = true; });
  Call({"after", "0", cmd});
  ASSERT_TRUE(PumpUntil([&] { return timer; }));

  // Next ends the flooded browse and logs in at the typed address.
  Type(app_->pS->address_entry(), ws_server_->host());
  {
    HangGuard guard("Next while the browse is flooded");
    Next();
  }
  EXPECT_EQ(app_->visible, 1);
  EXPECT_EQ(app_->IPselected, ws_server_->host());
}

}  // namespace
}  // namespace nivar::testing
