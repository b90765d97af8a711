/*
 * Moves the process into a network namespace of its own and makes the loopback there carry
 * multicast. The public entry runs Enter once and keeps its result; Enter unshares directly or,
 * when not permitted, through a user namespace. Only then is the loopback set up, as otherwise the
 * flags and route would change the namespace the process came from.
 */
#include "sim/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace nivar::sim {
namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A short write counts as failure: the kernel takes an id map in a single write.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Without root, a user namespace makes us root inside it, which is enough to
// own a network namespace (where the system allows unprivileged ones).
std::string UnshareAsUser() {
  // Read before unshare, because unmapped ids no longer read as their real values afterwards.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
    return Errno("cannot create a network namespace (unshare)");
  // An unprivileged process must deny setgroups before the kernel accepts its gid_map.
  WriteFile("/proc/self/setgroups", "deny");
  // "0 1000 1" maps id 0 inside to 1000 outside, for one id.
  if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return Errno("cannot map our user into the new namespace");
  return {};
}

}  // namespace

std::string LoopbackWithMulticast() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Errno("socket");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) return Errno("reading the loopback's flags");
  // Added to the flags just read, so the others survive.
  ifr.ifr_flags |= IFF_UP | IFF_MULTICAST;
  if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) return Errno("bringing the loopback up");

  rtentry route{};
  auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
  auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
  dst->sin_family = mask->sin_family = AF_INET;
  dst->sin_addr.s_addr = htonl(0xE0000000);   // 224.0.0.0
  mask->sin_addr.s_addr = htonl(0xF0000000);  // /4
  char device[] = "lo";
  route.rt_dev = device;
  route.rt_flags = RTF_UP;
  // An existing route is fine, so a repeated call succeeds.
  if (::ioctl(fd, SIOCADDRT, &route) != 0 && errno != EEXIST)
    return Errno("routing multicast through the loopback");
  return {};
}

namespace {

std::string Enter() {
  if (::unshare(CLONE_NEWNET) != 0) {
    if (errno != EPERM) return Errno("cannot create a network namespace (unshare)");
    if (std::string why = UnshareAsUser(); !why.empty()) return why;
  }
  return LoopbackWithMulticast();
}

}  // namespace

std::string EnterPrivateNetwork() {
  static std::once_flag once;
  static std::string why;
  // A failure is kept too: later calls return the same reason without retrying.
  std::call_once(once, [] { why = Enter(); });
  return why;
}

}  // namespace nivar::sim
