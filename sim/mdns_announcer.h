#pragma once
/// The simulated gateway's mDNS announcement: the web service
/// "NIVAR-<name>._http._tcp.local." with the WebSocket server's port (SRV)
/// and the address it listens on (A), published on the interface that holds
/// that address, so the wizard's browse finds it. It announces twice at the
/// start, a second apart, answers the queries it hears for its names (read
/// as warily as the browser reads), and says goodbye (TTL 0) when stopped.

#include <cstdint>
#include <memory>
#include <string>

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
  /// queries until stopped. Can start again after Stop.
  bool Start(std::string* err);

  /// Sends the goodbye, stops the thread and closes the socket. Safe to call
  /// twice.
  void Stop();

  /// The full service name announced.
  std::string service_name() const;

 private:
  struct Impl;

  std::string instance_;
  std::string address_;
  std::uint16_t port_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nivar::sim
