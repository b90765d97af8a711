#pragma once
/// The platform's half of the mDNS endpoint: the UDP socket on port 5353,
/// the wake-up that Stop uses, and the notice that interfaces changed.
/// endpoint_posix.cc (poll, eventfd, netlink) and endpoint_win32.cc
/// (Winsock events, IP Helper notifications) implement it; endpoint.cc holds
/// what both share. Used by the endpoint only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "mdns/endpoint.h"
#include "mdns/interfaces.h"

namespace nivar::mdns {

struct ChangeNotices;

class EndpointIo {
 public:
  EndpointIo() = default;
  ~EndpointIo() { Close(); }
  EndpointIo(const EndpointIo&) = delete;
  EndpointIo& operator=(const EndpointIo&) = delete;

  /// Opens the socket on `port` (5353, shared with the machine's other
  /// mDNS users; 0 for any free one) and the wake-up. False, with the reason
  /// in `err`, when either cannot be had.
  bool Open(std::uint16_t port, std::string* err);
  /// The port the socket holds.
  std::uint16_t port() const;
  void Close();

  /// Whether interface changes are told (Wait's `changed`) so surely that
  /// no timed rescan is needed.
  bool watching() const;

  /// Joins the group on `i`: empty when joined (or already a member), else
  /// the system's reason.
  std::string Join(const Interface& i);
  /// Leaves it; fails harmlessly once the interface is gone.
  void Leave(const Interface& i);
  /// Sends `message` to the group out of `i`, without waiting; dropped when
  /// it cannot go.
  void Send(std::span<const std::uint8_t> message, const Interface& i);

  enum class Read {
    kDatagram,  // `size` bytes (more than fit: `truncated`) from `from`
    kAgain,     // interrupted: try again
    kDone,      // nothing more to read now
  };
  struct Datagram {
    std::size_t size = 0;
    bool truncated = false;
    Arrival from;
  };
  /// Reads one datagram into `buffer`, without waiting.
  Read Receive(std::span<std::uint8_t> buffer, Datagram* got);

  struct Events {
    bool readable = false;  // the socket may hold datagrams
    bool changed = false;   // interfaces or their addresses changed
    bool failed = false;    // the wait itself failed: the thread ends
  };
  /// Waits at most `ms` milliseconds for a datagram, an interface change or
  /// Wake.
  Events Wait(int ms);
  /// Ends a Wait under way, or the next one; from any thread.
  void Wake();

 private:
#ifdef _WIN32
  std::uintptr_t socket_ = ~std::uintptr_t{0};  // SOCKET
  void* readable_ = nullptr;                    // WSAEVENT of the socket's FD_READ
  void* wake_ = nullptr;                        // WSAEVENT that Wake sets
  void* changed_ = nullptr;                     // WSAEVENT that the notifications set
  void* interface_notice_ = nullptr;            // NotifyIpInterfaceChange's handle
  void* address_notice_ = nullptr;              // NotifyUnicastIpAddressChange's handle
  void* receive_message_ = nullptr;             // WSARecvMsg, asked of the socket
  friend struct ChangeNotices;                  // the notifications' callbacks
#else
  int socket_ = -1;
  int netlink_ = -1;
  int wake_ = -1;
#endif
};

}  // namespace nivar::mdns
