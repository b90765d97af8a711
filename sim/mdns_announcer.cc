#include "sim/mdns_announcer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "link/mdnsd_shim/mdnsd_cxx.h"

namespace nivar::sim {
namespace {

constexpr const char* kServiceType = "_http._tcp.local.";
constexpr std::uint16_t kMdnsPort = 5353;
constexpr const char* kMdnsGroup = "224.0.0.251";
constexpr int kMdnsFrame = 1400;
constexpr unsigned long kTtlSeconds = 120;
constexpr int kMaxPollMs = 1000;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

struct MdnsAnnouncer::State {
  mdns_daemon_t* mdns = nullptr;
  ~State() {
    if (!mdns) return;
    std::lock_guard lock(MdnsdMutex());
    mdnsd_free(mdns);
  }
};

MdnsAnnouncer::MdnsAnnouncer(std::string instance, std::string address, std::uint16_t port)
    : instance_(std::move(instance)), address_(std::move(address)), port_(port) {}

MdnsAnnouncer::~MdnsAnnouncer() { Stop(); }

std::string MdnsAnnouncer::service_name() const { return instance_ + "." + kServiceType; }

bool MdnsAnnouncer::Start(std::string* err) {
  auto fail = [&](const std::string& why) {
    if (err) *err = "mDNS announcement: " + why;
    Stop();
    return false;
  };
  if (thread_.joinable() || state_) return fail("already started");
  in_addr ip{};
  if (::inet_pton(AF_INET, address_.c_str(), &ip) != 1 || ip.s_addr == htonl(INADDR_ANY))
    return fail("\"" + address_ + "\" is not an IPv4 address of one interface");

  // Port 5353 on the interface that holds our address, shared with anyone
  // else listening there (the wizard's browse, on the same machine).
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket_ < 0) return fail(Errno("socket"));
  const int on = 1;
  const unsigned char ttl = 255;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kMdnsPort);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  ip_mreq group{};
  group.imr_multiaddr.s_addr = ::inet_addr(kMdnsGroup);
  group.imr_interface = ip;
  if (::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      ::bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0 ||
      ::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &ip, sizeof ip) != 0 ||
      ::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
    return fail(Errno("multicast socket on " + address_));
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return fail(Errno("eventfd"));

  state_ = std::make_unique<State>();
  mdns_daemon_t* d = nullptr;
  {
    std::lock_guard lock(MdnsdMutex());
    d = state_->mdns = mdnsd_new(QCLASS_IN, kMdnsFrame);
  }
  if (!d) return fail("cannot create the multicast DNS instance");
  std::unique_lock lock(MdnsdMutex());
  mdnsd_set_address(d, ip);

  // Shared records go out at once; a simulator needs no probing for
  // conflicts. The host name is made from the instance name and port.
  std::string service = service_name();
  std::string label;
  for (char c : instance_) label += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  std::string host = label + "-" + std::to_string(port_) + ".local.";
  mdns_record_t* r = mdnsd_shared(d, kServiceType, QTYPE_PTR, kTtlSeconds);
  mdnsd_set_host(d, r, service.c_str());
  r = mdnsd_shared(d, service.c_str(), QTYPE_SRV, kTtlSeconds);
  mdnsd_set_srv(d, r, 0, 0, port_, host.data());
  r = mdnsd_shared(d, service.c_str(), QTYPE_TXT, kTtlSeconds);
  const char empty_txt[] = {0};
  mdnsd_set_raw(d, r, empty_txt, sizeof empty_txt);
  r = mdnsd_shared(d, host.c_str(), QTYPE_A, kTtlSeconds);
  mdnsd_set_ip(d, r, ip);
  lock.unlock();

  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void MdnsAnnouncer::Run() {
  mdns_daemon_t* d = state_->mdns;
  bool readable = false;
  while (!stopping_) {
    timeval next{};
    {
      std::lock_guard step_lock(MdnsdMutex());
      mdnsd_step(d, socket_, readable, true, &next);
    }
    const long wait_ms = std::min<long>(kMaxPollMs, next.tv_sec * 1000 + next.tv_usec / 1000);
    pollfd fds[] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(wait_ms));
    readable = ready > 0 && (fds[0].revents & POLLIN);
  }
  // Goodbye: the records go out once more with a time to live of 0.
  std::lock_guard lock(MdnsdMutex());
  mdnsd_shutdown(d);
  mdnsd_step(d, socket_, false, true, nullptr);
}

void MdnsAnnouncer::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  state_.reset();
  if (socket_ >= 0) ::close(socket_);
  if (wake_ >= 0) ::close(wake_);
  socket_ = wake_ = -1;
}

}  // namespace nivar::sim
