// The interfaces on Linux, from getifaddrs.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mdns/interfaces.h"
#include "protocol/ipv4.h"

namespace nivar::mdns {

std::vector<Interface> MulticastInterfaces(std::optional<std::uint32_t> only_address,
                                           std::string* err) {
  std::vector<Interface> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    if (err) *err = std::string("cannot list the network interfaces: ") + std::strerror(errno);
    return found;
  }
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
    // A point-to-point link without multicast (a VPN tunnel) cannot carry
    // the group; IFF_MULTICAST tells it apart. Without a carrier (a cable
    // not yet plugged in) nothing would go out: the interface is taken up
    // when the carrier comes, and asked at once then.
    constexpr unsigned kUsable = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
    if ((i->ifa_flags & kUsable) != kUsable) continue;
    const std::uint32_t address =
        ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if (only_address && address != *only_address) {
      // A loopback holds every address of its subnet (127.0.0.2 as well as
      // 127.0.0.1), as the kernel sees it.
      const std::uint32_t mask =
          i->ifa_netmask
              ? ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr)
              : ~0u;
      if (!(i->ifa_flags & IFF_LOOPBACK) || (address & mask) != (*only_address & mask)) continue;
    }
    const unsigned index = ::if_nametoindex(i->ifa_name);
    if (index == 0) continue;  // gone since the list was read
    const bool listed = std::any_of(found.begin(), found.end(),
                                    [&](const Interface& f) { return f.index == index; });
    if (!listed) found.push_back({index, i->ifa_name, address});
  }
  ::freeifaddrs(list);
  return found;
}

std::optional<std::uint32_t> AddressHere(const std::string& dotted, std::string* err) {
  in_addr ip{};
  if (::inet_pton(AF_INET, dotted.c_str(), &ip) != 1 || ip.s_addr == htonl(INADDR_ANY)) {
    *err = "\"" + dotted + "\" is not an IPv4 address of one interface";
    return std::nullopt;
  }
  // Only an address of this machine can be bound to.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = std::string("socket: ") + std::strerror(errno);
    return std::nullopt;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = ip;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  const int error = errno;
  ::close(fd);
  if (!ok) {
    *err = DottedQuad(ntohl(ip.s_addr)) + " is not an address here: " + std::strerror(error);
    return std::nullopt;
  }
  return ntohl(ip.s_addr);
}

}  // namespace nivar::mdns
