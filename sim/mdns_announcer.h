#pragma once
/// The simulated gateway's mDNS announcement: the web service
/// "NIVAR-<name>._http._tcp.local." with the WebSocket server's port (SRV)
/// and the address it listens on (A), published through libmdnsd on the
/// interface that holds that address, so the wizard's browse finds it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace nivar::sim {

class MdnsAnnouncer {
 public:
  /// `instance` is the service's instance name ("NIVAR-Office"); `address`
  /// a dotted IPv4 address of this machine, `port` the server's port.
  MdnsAnnouncer(std::string instance, std::string address, std::uint16_t port);
  ~MdnsAnnouncer();
  MdnsAnnouncer(const MdnsAnnouncer&) = delete;
  MdnsAnnouncer& operator=(const MdnsAnnouncer&) = delete;

  /// Opens the multicast socket and announces on its own thread, answering
  /// queries until stopped. An announcer starts once.
  bool Start(std::string* err);

  /// Sends the goodbye, stops the thread and closes the socket. Safe to call
  /// twice.
  void Stop();

  /// The full service name announced.
  std::string service_name() const;

 private:
  struct State;
  void Run();

  std::string instance_;
  std::string address_;
  std::uint16_t port_;
  int socket_ = -1;
  int wake_ = -1;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace nivar::sim
