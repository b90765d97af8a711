#include "link/discovery.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "link/mdnsd_shim/mdnsd_cxx.h"

namespace nivar {
namespace {

constexpr std::string_view kGatewayMark = "NIVAR";
constexpr std::string_view kTypeSuffix = "._http._tcp.local.";
constexpr std::uint16_t kWebPort = 80;
constexpr std::uint16_t kMdnsPort = 5353;
constexpr const char* kMdnsGroup = "224.0.0.251";
constexpr int kMdnsFrame = 1400;  // largest packet we send: one Ethernet frame
constexpr int kMaxPollMs = 1000;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The shared mDNS socket: the PC's own responder (if any) keeps port 5353 too.
int OpenMdnsSocket(std::string* err) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *err = Errno("mDNS socket");
    return -1;
  }
  const int on = 1;
  const unsigned char ttl = 255;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kMdnsPort);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  ip_mreq group{};
  group.imr_multiaddr.s_addr = inet_addr(kMdnsGroup);
  group.imr_interface.s_addr = htonl(INADDR_ANY);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
    *err = Errno("mDNS socket on port 5353");
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool IsGatewayService(std::string_view full_name) {
  return full_name.find(kGatewayMark) != std::string_view::npos;
}

std::string DisplayName(std::string_view full_name) {
  std::string name(full_name);
  // Each search resumes where the last match was erased, so a suffix that occurs more than once is
  // removed each time.
  for (std::size_t at = name.find(kTypeSuffix); at != std::string::npos;
       at = name.find(kTypeSuffix, at))
    name.erase(at, kTypeSuffix.size());
  return name;
}

std::string GatewayAddress(std::uint32_t ipv4, std::uint16_t port) {
  std::string address = std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 0xff) +
                        "." + std::to_string((ipv4 >> 8) & 0xff) + "." +
                        std::to_string(ipv4 & 0xff);
  if (port != kWebPort) address.append(":").append(std::to_string(port));
  return address;
}

/// What one browse knows, on its thread. libmdnsd reports records from
/// inside its packet processing, where starting new queries is not safe, so
/// the answer callback only notes what came in and the loop acts on it after.
struct GatewayBrowser::State {
  struct Service {
    std::string host;  // SRV target, empty until known
    std::uint16_t port = 0;
    bool reported = false;
  };

  mdns_daemon_t* mdns = nullptr;
  std::map<std::string, Service> services;  // by full service name
  std::set<std::string> asked_hosts;
  std::vector<std::string> new_services;  // from PTR answers, not yet asked for their SRV
  bool changed = false;                   // an SRV or A answer came in

  ~State() {
    if (mdns) {
      std::lock_guard lock(MdnsdMutex());
      mdnsd_shutdown(mdns);
      mdnsd_free(mdns);
    }
  }

  static int OnAnswer(mdns_answer_t* a, void* arg) {
    auto* self = static_cast<State*>(arg);
    if (a->ttl == 0 || a->name == nullptr) return 0;  // a goodbye: entries stay listed
    if (a->type == QTYPE_PTR && a->rdname) {
      self->new_services.emplace_back(a->rdname);
    } else {
      self->changed = true;
    }
    return 0;
  }

  // Starts resolving each new gateway service: its SRV record names the host
  // and port, the host's A record gives the address.
  void AskForNewServices() {
    for (std::string& name : new_services) {
      if (!IsGatewayService(name) || services.count(name) || services.size() >= kMaxServices)
        continue;
      services.emplace(name, Service{});
      mdnsd_query(mdns, name.c_str(), QTYPE_SRV, &State::OnAnswer, this);
      changed = true;  // the SRV may already be cached from an announcement
    }
    new_services.clear();
  }

  // Reports each service whose SRV and A records are both known, once.
  void ReportResolved(const GatewayFound& on_found) {
    if (!changed) return;
    changed = false;
    for (auto& [name, service] : services) {
      if (service.reported) continue;
      if (service.host.empty()) {
        mdns_answer_t* srv = mdnsd_list(mdns, name.c_str(), QTYPE_SRV, nullptr);
        if (!srv || !srv->rdname) continue;
        service.host = srv->rdname;
        service.port = srv->srv.port;
        if (asked_hosts.insert(service.host).second)
          mdnsd_query(mdns, service.host.c_str(), QTYPE_A, &State::OnAnswer, this);
      }
      mdns_answer_t* a = mdnsd_list(mdns, service.host.c_str(), QTYPE_A, nullptr);
      if (!a) continue;
      service.reported = true;
      on_found(DisplayName(name), GatewayAddress(ntohl(a->ip.s_addr), service.port));
    }
  }
};

GatewayBrowser::GatewayBrowser(GatewayFound on_found, BrowseStatusChanged on_status)
    : on_found_(std::move(on_found)), on_status_(std::move(on_status)) {}

GatewayBrowser::~GatewayBrowser() { Close(); }

bool GatewayBrowser::Start(std::string* err) {
  std::string why;
  if (running()) {
    why = "the browse is already running";
  } else if ((socket_ = OpenMdnsSocket(&why)) < 0) {
  } else if ((wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
    why = Errno("eventfd");
  } else {
    state_ = std::make_unique<State>();
    {
      std::lock_guard lock(MdnsdMutex());
      state_->mdns = mdnsd_new(QCLASS_IN, kMdnsFrame);
    }
    if (!state_->mdns) {
      why = "cannot create the multicast DNS instance";
    } else {
      stopping_ = false;
      thread_ = std::thread([this] { Run(); });
      return true;
    }
  }
  if (err) *err = why;
  Close();
  return false;
}

void GatewayBrowser::Close() {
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

void GatewayBrowser::Run() {
  State& s = *state_;
  if (on_status_) on_status_(BrowseStatus{{"all interfaces"}, ""});
  {
    std::lock_guard lock(MdnsdMutex());
    mdnsd_query(s.mdns, std::string(kGatewayServiceType).c_str(), QTYPE_PTR, &State::OnAnswer, &s);
  }
  bool readable = false;
  while (!stopping_) {
    // Take in what arrived, send what is due (questions, retries), then act
    // on the answers.
    timeval next{};
    {
      std::lock_guard lock(MdnsdMutex());
      mdnsd_step(s.mdns, socket_, readable, true, &next);
      s.AskForNewServices();
      s.ReportResolved(on_found_);
    }
    if (!s.new_services.empty() || s.changed) {
      readable = false;
      continue;
    }

    const long wait_ms = std::min<long>(kMaxPollMs, next.tv_sec * 1000 + next.tv_usec / 1000);
    pollfd fds[] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(wait_ms));
    readable = ready > 0 && (fds[0].revents & POLLIN);
  }
}

}  // namespace nivar
