// The endpoint's socket on Windows: Winsock events for the socket and the
// wake-up, waited on together with WSAWaitForMultipleEvents; the arrival
// interface from IP_PKTINFO through WSARecvMsg; IP Helper's notifications
// for interface and address changes.

#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock: these need its types.
#include <iphlpapi.h>
#include <mswsock.h>
// The COM headers they pull in make "interface" a keyword; here it is
// Arrival's member.
#undef interface

#include <cstring>

#include "mdns/endpoint_io.h"
#include "mdns/winsock_win32.h"

namespace nivar::mdns {
namespace {

constexpr DWORD kMulticastTtl = 255;  // what every mDNS packet carries

SOCKET Native(std::uintptr_t s) { return static_cast<SOCKET>(s); }
std::string LastError() { return SystemError(static_cast<unsigned long>(::WSAGetLastError())); }

in_addr InAddr(std::uint32_t host_order) {
  in_addr a{};
  a.s_addr = htonl(host_order);
  return a;
}

bool Membership(SOCKET s, int option, const Interface& i) {
  // By the interface's address: Windows takes an index in that field too
  // (0.0.0.n), but an address means the same wherever the call lands.
  ip_mreq group{};
  group.imr_multiaddr = InAddr(kGroup);
  group.imr_interface = InAddr(i.address);
  return ::setsockopt(s, IPPROTO_IP, option, reinterpret_cast<const char*>(&group), sizeof group) ==
         0;
}

template <typename T>
bool Set(SOCKET s, int level, int option, const T& value) {
  return ::setsockopt(s, level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

}  // namespace

/// The IP Helper callbacks: on a system thread, they only set the event
/// the endpoint's thread waits on.
struct ChangeNotices {
  static void WINAPI Interface(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
    ::WSASetEvent(static_cast<EndpointIo*>(context)->changed_);
  }
  static void WINAPI Address(void* context, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE) {
    ::WSASetEvent(static_cast<EndpointIo*>(context)->changed_);
  }
};

// Port 5353 on every address, shared: on Windows SO_REUSEADDR lets the DNS
// client's own mDNS, other responders, the simulated gateway and the browse
// all hold it at once, and each socket gets the multicast datagrams of the
// groups it joined, with the interface each arrived on (IP_PKTINFO).
bool EndpointIo::Open(std::uint16_t port, std::string* err) {
  if (std::string why = StartWinsock(); !why.empty()) {
    *err = why;
    return false;
  }
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    *err = "mDNS socket: " + LastError();
    return false;
  }
  socket_ = static_cast<std::uintptr_t>(s);

  const BOOL yes = TRUE, no = FALSE;
  const DWORD on = 1;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!Set(s, SOL_SOCKET, SO_REUSEADDR, yes) || !Set(s, IPPROTO_IP, IP_PKTINFO, on) ||
      !Set(s, IPPROTO_IP, IP_MULTICAST_LOOP, on) ||
      !Set(s, IPPROTO_IP, IP_MULTICAST_TTL, kMulticastTtl) ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    *err = "mDNS socket on port " + std::to_string(port) + ": " + LastError();
    Close();
    return false;
  }
  // A send that met no listener must not fail the next receive
  // (WSAECONNRESET); not every system has the switch.
  DWORD bytes = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, const_cast<BOOL*>(&no), sizeof no, nullptr, 0, &bytes, nullptr,
             nullptr);

  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG receive = nullptr;
  if (::WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &receive, sizeof receive,
                 &bytes, nullptr, nullptr) != 0 ||
      !receive) {
    *err = "mDNS socket: " + LastError();
    Close();
    return false;
  }
  receive_message_ = reinterpret_cast<void*>(receive);

  readable_ = ::WSACreateEvent();
  wake_ = ::WSACreateEvent();
  changed_ = ::WSACreateEvent();
  if (readable_ == WSA_INVALID_EVENT || wake_ == WSA_INVALID_EVENT ||
      changed_ == WSA_INVALID_EVENT || ::WSAEventSelect(s, readable_, FD_READ) != 0) {
    *err = "mDNS socket: " + LastError();
    Close();
    return false;
  }
  // Without them the timed rescan still finds what came up.
  HANDLE notice = nullptr;
  if (::NotifyIpInterfaceChange(AF_INET, &ChangeNotices::Interface, this, FALSE, &notice) ==
      NO_ERROR)
    interface_notice_ = notice;
  notice = nullptr;
  if (::NotifyUnicastIpAddressChange(AF_INET, &ChangeNotices::Address, this, FALSE, &notice) ==
      NO_ERROR)
    address_notice_ = notice;
  return true;
}

void EndpointIo::Close() {
  // First the notifications: cancelling waits for a callback under way.
  for (void** notice : {&interface_notice_, &address_notice_}) {
    if (*notice) ::CancelMibChangeNotify2(*notice);
    *notice = nullptr;
  }
  if (Native(socket_) != INVALID_SOCKET) ::closesocket(Native(socket_));
  socket_ = static_cast<std::uintptr_t>(INVALID_SOCKET);
  for (void** event : {&readable_, &wake_, &changed_}) {
    if (*event && *event != WSA_INVALID_EVENT) ::WSACloseEvent(*event);
    *event = nullptr;
  }
  receive_message_ = nullptr;
}

std::uint16_t EndpointIo::port() const {
  sockaddr_in local{};
  int size = sizeof local;
  if (::getsockname(Native(socket_), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

// Some systems (and emulations of Windows) take the calls for notifications
// and never call back: the endpoint lists the interfaces on its timer too.
bool EndpointIo::watching() const { return false; }

std::string EndpointIo::Join(const Interface& i) {
  if (Membership(Native(socket_), IP_ADD_MEMBERSHIP, i) || ::WSAGetLastError() == WSAEADDRINUSE)
    return {};
  return LastError();
}

void EndpointIo::Leave(const Interface& i) { Membership(Native(socket_), IP_DROP_MEMBERSHIP, i); }

void EndpointIo::Send(std::span<const std::uint8_t> message, const Interface& i) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  to.sin_addr = InAddr(kGroup);
  const SOCKET s = Native(socket_);
  if (!Set(s, IPPROTO_IP, IP_MULTICAST_IF, InAddr(i.address))) return;
  // The socket does not block (WSAEventSelect made it so): a full buffer
  // drops the message.
  ::sendto(s, reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

EndpointIo::Read EndpointIo::Receive(std::span<std::uint8_t> buffer, Datagram* got) {
  sockaddr_in from{};
  WSABUF data{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
  WSAMSG msg{};
  msg.name = reinterpret_cast<sockaddr*>(&from);
  msg.namelen = sizeof from;
  msg.lpBuffers = &data;
  msg.dwBufferCount = 1;
  msg.Control = WSABUF{sizeof control, control};
  DWORD n = 0;
  const auto receive = reinterpret_cast<LPFN_WSARECVMSG>(receive_message_);
  bool truncated = false;
  if (receive(Native(socket_), &msg, &n, nullptr, nullptr) != 0) {
    switch (::WSAGetLastError()) {
      case WSAEMSGSIZE:  // the buffer is full and the rest is gone
        truncated = true;
        n = static_cast<DWORD>(buffer.size());
        break;
      case WSAEINTR:
      case WSAECONNRESET:  // an earlier send's refusal, not this read's
      case WSAENETRESET:
        return Read::kAgain;
      default:
        return Read::kDone;  // WSAEWOULDBLOCK: all read
    }
  }

  got->size = n;
  got->truncated = truncated || (msg.dwFlags & MSG_TRUNC) != 0;
  got->from = Arrival{};
  got->from.source = ntohl(from.sin_addr.s_addr);
  got->from.source_port = ntohs(from.sin_port);
  for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      IN_PKTINFO info;
      std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
      got->from.interface_index = static_cast<unsigned>(info.ipi_ifindex);
    }
  return Read::kDatagram;
}

EndpointIo::Events EndpointIo::Wait(int ms) {
  Events events;
  WSAEVENT waited[] = {readable_, wake_, changed_};
  const DWORD woken = ::WSAWaitForMultipleEvents(3, waited, FALSE, static_cast<DWORD>(ms), FALSE);
  if (woken == WSA_WAIT_FAILED) {
    events.failed = true;
    return events;
  }
  // Read on every pass: FD_READ is told once until the next read, so the
  // read decides what is there, not the event.
  WSANETWORKEVENTS seen{};
  ::WSAEnumNetworkEvents(Native(socket_), readable_, &seen);
  events.readable = true;
  if (::WSAWaitForMultipleEvents(1, &waited[2], FALSE, 0, FALSE) == WSA_WAIT_EVENT_0) {
    // Reset before the list is read, so that a change during it is told.
    ::WSAResetEvent(changed_);
    events.changed = true;
  }
  return events;
}

void EndpointIo::Wake() { ::WSASetEvent(wake_); }

}  // namespace nivar::mdns
