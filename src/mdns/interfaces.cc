#include "mdns/interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/ipv4.h"

namespace nivar::mdns {

std::string Interface::Label() const { return name + " (" + DottedQuad(address) + ")"; }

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

}  // namespace nivar::mdns
