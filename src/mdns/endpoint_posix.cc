// The endpoint's socket on Linux: poll on the socket, an eventfd for the
// wake-up and a netlink socket for address and link changes.

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mdns/endpoint_io.h"

namespace nivar::mdns {
namespace {

constexpr unsigned char kMulticastTtl = 255;  // what every mDNS packet carries
constexpr int kNetlinkReadsPerStep = 64;
constexpr std::size_t kNetlinkBuffer = 8192;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

sockaddr_in GroupAddress() {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  to.sin_addr.s_addr = htonl(kGroup);
  return to;
}

bool Membership(int fd, int option, unsigned index) {
  ip_mreqn group{};
  group.imr_multiaddr.s_addr = htonl(kGroup);
  group.imr_ifindex = static_cast<int>(index);
  return ::setsockopt(fd, IPPROTO_IP, option, &group, sizeof group) == 0;
}

// Port 5353 on every address, shared: the PC's own responder (if any), the
// simulated gateway and the browse may all hold it at once. The kernel then
// hands each of them every multicast datagram of the groups it joined, on
// the interfaces it joined them on (IP_MULTICAST_ALL off), and says which
// interface each arrived on (IP_PKTINFO).
int OpenSocket(std::uint16_t port, std::string* err) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *err = Errno("mDNS socket");
    return -1;
  }
  const int on = 1, off = 0;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &kMulticastTtl, sizeof kMulticastTtl) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    *err = Errno("mDNS socket on port " + std::to_string(port));
    ::close(fd);
    return -1;
  }
  return fd;
}

// Address and link changes; -1 where netlink is not to be had (the thread
// then lists the interfaces on a timer).
int OpenNetlink() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool EndpointIo::Open(std::uint16_t port, std::string* err) {
  if ((socket_ = OpenSocket(port, err)) < 0) return false;
  if ((wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
    *err = Errno("eventfd");
    Close();
    return false;
  }
  netlink_ = OpenNetlink();
  return true;
}

void EndpointIo::Close() {
  for (int* fd : {&socket_, &netlink_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::uint16_t EndpointIo::port() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

bool EndpointIo::watching() const { return netlink_ >= 0; }

std::string EndpointIo::Join(const Interface& i) {
  if (Membership(socket_, IP_ADD_MEMBERSHIP, i.index) || errno == EADDRINUSE) return {};
  return std::strerror(errno);
}

void EndpointIo::Leave(const Interface& i) { Membership(socket_, IP_DROP_MEMBERSHIP, i.index); }

void EndpointIo::Send(std::span<const std::uint8_t> message, const Interface& i) {
  const sockaddr_in to = GroupAddress();
  ip_mreqn out{};
  out.imr_ifindex = static_cast<int>(i.index);
  if (::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0) return;
  [[maybe_unused]] auto n = ::sendto(socket_, message.data(), message.size(), MSG_DONTWAIT,
                                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

EndpointIo::Read EndpointIo::Receive(std::span<std::uint8_t> buffer, Datagram* got) {
  sockaddr_in from{};
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(socket_, &msg, MSG_DONTWAIT);
  if (n < 0) return errno == EINTR ? Read::kAgain : Read::kDone;

  got->size = static_cast<std::size_t>(n);
  got->truncated = (msg.msg_flags & MSG_TRUNC) != 0;
  got->from = Arrival{};
  got->from.source = ntohl(from.sin_addr.s_addr);
  got->from.source_port = ntohs(from.sin_port);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      got->from.interface_index = static_cast<unsigned>(info.ipi_ifindex);
    }
  return Read::kDatagram;
}

EndpointIo::Events EndpointIo::Wait(int ms) {
  Events events;
  pollfd fds[] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}, {netlink_, POLLIN, 0}};
  if (::poll(fds, 3, ms) < 0) {
    events.failed = errno != EINTR;
    return events;
  }
  if (fds[2].revents & POLLIN) {
    // What changed does not matter: any change means listing the interfaces
    // again, so the messages are only read off (an overrun, ENOBUFS, too).
    char sink[kNetlinkBuffer];
    for (int i = 0; i < kNetlinkReadsPerStep; ++i)
      if (::recv(netlink_, sink, sizeof sink, MSG_DONTWAIT) < 0 && errno != ENOBUFS) break;
    events.changed = true;
  }
  events.readable = (fds[0].revents & POLLIN) != 0;
  return events;
}

void EndpointIo::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

}  // namespace nivar::mdns
