#include "mdns/endpoint.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "mdns/wire_reader.h"
#include "protocol/ipv4.h"

namespace nivar::mdns {
namespace {

constexpr unsigned char kMulticastTtl = 255;  // what every mDNS packet carries
constexpr int kMaxWaitMs = 1000;
constexpr int kNetlinkReadsPerStep = 64;
constexpr std::size_t kNetlinkBuffer = 8192;
constexpr const char* kNoInterface = "No network connection with multicast is up.";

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
int OpenSocket(std::string* err) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *err = Errno("mDNS socket");
    return -1;
  }
  const int on = 1, off = 0;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kPort);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &kMulticastTtl, sizeof kMulticastTtl) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    *err = Errno("mDNS socket on port 5353");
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

int WaitMs(Role::Clock::time_point now, Role::Clock::time_point next) {
  if (next <= now) return 0;
  if (next - now >= std::chrono::milliseconds(kMaxWaitMs)) return kMaxWaitMs;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

}  // namespace

Endpoint::~Endpoint() { Stop(); }

bool Endpoint::Start(Role& role, EndpointOptions options, std::string* err) {
  std::string why;
  if (running()) {
    why = "already started";
  } else if ((socket_ = OpenSocket(&why)) < 0) {
  } else if ((wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
    why = Errno("eventfd");
  } else {
    role_ = &role;
    options_ = options;
    options_.packets_per_step = std::max(1, options_.packets_per_step);
    netlink_ = OpenNetlink();
    in_use_.clear();
    problem_.clear();
    std::vector<Interface> added;
    Update(&added);
    buffer_.resize(kMaxMessage + 1);  // one more, to see a datagram that is too large
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  if (err) *err = why;
  CloseAll();
  return false;
}

void Endpoint::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  CloseAll();
}

void Endpoint::CloseAll() {
  for (int* fd : {&socket_, &netlink_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  in_use_.clear();
}

void Endpoint::Multicast(std::span<const std::uint8_t> message, unsigned index) {
  const sockaddr_in to = GroupAddress();
  for (const Interface& i : in_use_) {
    if (index != 0 && i.index != index) continue;
    ip_mreqn out{};
    out.imr_ifindex = static_cast<int>(i.index);
    if (::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0) continue;
    [[maybe_unused]] auto n = ::sendto(socket_, message.data(), message.size(), MSG_DONTWAIT,
                                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

bool Endpoint::Update(std::vector<Interface>* added) {
  std::string list_error;
  const std::vector<Interface> now = MulticastInterfaces(options_.only_address, &list_error);
  std::vector<Interface> kept;
  std::string join_error;
  for (const Interface& old : in_use_) {
    const auto same = std::find_if(now.begin(), now.end(),
                                   [&](const Interface& i) { return i.index == old.index; });
    if (same == now.end()) {
      Membership(socket_, IP_DROP_MEMBERSHIP, old.index);  // fails harmlessly once it is gone
    } else {
      kept.push_back(*same);  // its name or first address may have changed
    }
  }
  for (const Interface& i : now) {
    const bool known = std::any_of(in_use_.begin(), in_use_.end(),
                                   [&](const Interface& k) { return k.index == i.index; });
    if (known) continue;
    if (!Membership(socket_, IP_ADD_MEMBERSHIP, i.index) && errno != EADDRINUSE) {
      if (join_error.empty()) join_error = Errno("Cannot join the mDNS group on " + i.Label());
      continue;
    }
    kept.push_back(i);
    added->push_back(i);
  }

  std::string problem;
  if (kept.empty()) {
    if (!list_error.empty()) {
      problem = list_error;
    } else if (!join_error.empty()) {
      problem = join_error;
    } else if (options_.only_address) {
      problem =
          "No interface that is up with multicast holds " + DottedQuad(*options_.only_address);
    } else {
      problem = kNoInterface;
    }
  }
  const bool changed = kept != in_use_ || problem != problem_;
  in_use_ = std::move(kept);
  problem_ = std::move(problem);
  return changed;
}

void Endpoint::DrainNetlink() {
  // What changed does not matter: any change means listing the interfaces
  // again, so the messages are only read off (an overrun, ENOBUFS, too).
  char sink[kNetlinkBuffer];
  for (int i = 0; i < kNetlinkReadsPerStep; ++i)
    if (::recv(netlink_, sink, sizeof sink, MSG_DONTWAIT) < 0 && errno != ENOBUFS) break;
}

void Endpoint::ReadSome() {
  Message message;
  for (int i = 0; i < options_.packets_per_step && !stopping_; ++i) {
    sockaddr_in from{};
    iovec iov{buffer_.data(), buffer_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket_, &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: all read; anything else: poll says when to try again
    }
    ++received_;

    Arrival arrival;
    arrival.source = ntohl(from.sin_addr.s_addr);
    arrival.source_port = ntohs(from.sin_port);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        arrival.interface = static_cast<unsigned>(info.ipi_ifindex);
      }
    const bool ours = std::any_of(in_use_.begin(), in_use_.end(),
                                  [&](const Interface& f) { return f.index == arrival.interface; });
    if ((msg.msg_flags & MSG_TRUNC) || static_cast<std::size_t>(n) > kMaxMessage || !ours) {
      ++dropped_;
      continue;
    }
    if (ReadMessage({buffer_.data(), static_cast<std::size_t>(n)}, &message) != ReadError::kNone) {
      ++refused_;
      continue;
    }
    // Only a responder on the mDNS port speaks for the link; anything else
    // answering is a unicast DNS client or noise.
    if (message.response && arrival.source_port != kPort) {
      ++dropped_;
      continue;
    }
    role_->Take(message, arrival, *this);
  }
}

void Endpoint::Run() {
  try {
    role_->InterfacesChanged(in_use_, in_use_, problem_, *this);
    auto next_rescan = Role::Clock::now() + options_.rescan_period;
    while (!stopping_) {
      auto now = Role::Clock::now();
      if (netlink_ < 0 && now >= next_rescan) {
        std::vector<Interface> added;
        if (Update(&added)) role_->InterfacesChanged(in_use_, added, problem_, *this);
        next_rescan = now + options_.rescan_period;
      }
      Role::Clock::time_point next = role_->Tick(now, *this);
      if (netlink_ < 0) next = std::min(next, next_rescan);

      pollfd fds[] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}, {netlink_, POLLIN, 0}};
      if (::poll(fds, 3, WaitMs(Role::Clock::now(), next)) < 0 && errno != EINTR) break;
      if (stopping_) break;
      if (fds[2].revents & POLLIN) {
        DrainNetlink();
        std::vector<Interface> added;
        if (Update(&added)) role_->InterfacesChanged(in_use_, added, problem_, *this);
      }
      if (fds[0].revents & POLLIN) ReadSome();
    }
    role_->Stopping(*this);
  } catch (const std::exception& e) {
    // A role that throws (out of memory) ends the endpoint, not the program.
    std::cerr << "mDNS: " << e.what() << std::endl;
  }
}

}  // namespace nivar::mdns
