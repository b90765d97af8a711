#pragma once
/// The multicast DNS socket and its thread, written once for the wizard's
/// browse and the simulated gateway's announcement: each brings a `Role`
/// (what to ask or answer) and the endpoint does the rest.
///
/// One UDP socket on port 5353, shared with any other mDNS user on the
/// machine, joins 224.0.0.251 on every usable interface (or, for an
/// announcer, on the one holding its address) and sends out of each
/// interface in turn, so a PC on Wi-Fi with a cable to the gateway's switch
/// searches both. The system tells the thread when addresses or links
/// change (netlink on Linux, IP Helper's notifications on Windows), and it
/// lists the interfaces again; where it cannot be told (no netlink, and
/// always on Windows, whose notifications some systems lack) it also lists
/// them every `rescan_period`.
///
/// Whatever arrives, the thread reads at most `packets_per_step` datagrams
/// before it looks at the stop flag and its timers again, and holds no lock
/// that its owner could wait on; `Stop` therefore returns within one step
/// and never waits on the network.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "mdns/interfaces.h"
#include "mdns/message.h"

namespace nivar::mdns {

class EndpointIo;

inline constexpr std::uint16_t kPort = 5353;
inline constexpr std::uint32_t kGroup = 0xE00000FB;  // 224.0.0.251

/// Where a message came from.
struct Arrival {
  unsigned interface_index = 0;  // the interface it arrived on
  std::uint32_t source = 0;
  std::uint16_t source_port = 0;
};

/// What a role may send, from inside its calls.
class Outbox {
 public:
  virtual ~Outbox() = default;
  /// Sends `message` to the group out of interface `index`, or out of every
  /// interface in use when it is 0. A send that fails is dropped: mDNS
  /// repeats what matters.
  virtual void Multicast(std::span<const std::uint8_t> message, unsigned index = 0) = 0;
};

/// What the browser or the announcer does with the endpoint. Every call
/// comes on the endpoint's thread, one at a time.
class Role {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Role() = default;

  /// At the start and whenever they change: the interfaces in use, those
  /// added since the last call (all of them at the start), and why none can
  /// be used (empty when some can).
  virtual void InterfacesChanged(const std::vector<Interface>& in_use,
                                 const std::vector<Interface>& added, const std::string& problem,
                                 Outbox& out) = 0;

  /// A message heard on an interface in use. Responses come only from port
  /// 5353; our own messages come back too, so a role ignores its own kind.
  virtual void Take(const Message& message, const Arrival& from, Outbox& out) = 0;

  /// Sends what is due at `now`; returns when something is next due.
  virtual Clock::time_point Tick(Clock::time_point now, Outbox& out) = 0;

  /// The endpoint is stopping: last words (an announcer's goodbye).
  virtual void Stopping(Outbox&) {}
};

struct EndpointOptions {
  /// Use only the interface holding this address (host byte order).
  std::optional<std::uint32_t> only_address;
  /// Datagrams read between two looks at the stop flag and the timers.
  int packets_per_step = 64;
  /// How often interfaces are listed again when changes are not told.
  std::chrono::milliseconds rescan_period{5000};
  /// The port to listen on: 5353, but 0 (any free port) lets a test reach
  /// the endpoint by unicast alone, without sharing 5353 with the system's
  /// responders. Messages still go to the group on 5353.
  std::uint16_t port = kPort;
};

class Endpoint final : private Outbox {
 public:
  Endpoint();
  ~Endpoint();  // stops
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  /// Opens the sockets, joins the group and starts the thread, which calls
  /// `role` (which must outlive the endpoint) until Stop. False, with the
  /// reason in `err`, when the socket cannot be set up. No usable interface
  /// is not a failure: the role hears of the first that comes up.
  bool Start(Role& role, EndpointOptions options, std::string* err);

  /// Lets the role say its last words, ends the thread and closes the
  /// sockets. Harmless when not running. Not to be called from the role.
  void Stop();

  bool running() const { return thread_.joinable(); }
  /// The port listened on while running.
  std::uint16_t port() const { return port_; }

  /// Datagrams read; those refused by the reader; those dropped unread or
  /// unused (too large, from an interface not in use, a response not from
  /// port 5353).
  std::uint64_t received() const { return received_; }
  std::uint64_t refused() const { return refused_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  void Multicast(std::span<const std::uint8_t> message, unsigned index) override;
  void Run();
  void ReadSome();
  // Lists the interfaces again, joins new ones and leaves lost ones; true
  // when what is in use or the problem changed.
  bool Update(std::vector<Interface>* added);
  void CloseAll();

  Role* role_ = nullptr;
  EndpointOptions options_;
  std::unique_ptr<EndpointIo> io_;  // the socket and the wake-up, while running
  std::vector<Interface> in_use_;   // the thread's once started
  std::string problem_;
  std::uint16_t port_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> received_{0}, refused_{0}, dropped_{0};
  std::thread thread_;
};

}  // namespace nivar::mdns
