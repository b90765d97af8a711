#include "link/browse_state.h"

#include <algorithm>
#include <unordered_map>

#include "link/browse.h"
#include "mdns/wire_writer.h"

namespace nivar {
namespace {

using mdns::Name;

constexpr std::size_t kMaxQuery = 1400;  // one Ethernet frame, with room for the headers
constexpr std::uint32_t kMulticastNet = 0xE0000000, kClassDMask = 0xF0000000;
constexpr std::uint32_t kBroadcast = 0xFFFFFFFF;

const Name& ServiceType() {
  static const Name type = Name::FromDotted(kGatewayServiceType);
  return type;
}

// An address a gateway could be reached at: not 0.0.0.0 (which reaches this
// PC), not a group, not the broadcast address.
bool Reachable(std::uint32_t a) {
  return a != 0 && (a & kClassDMask) != kMulticastNet && a != kBroadcast;
}

}  // namespace

BrowseState::BrowseState(BrowseTiming timing) : timing_(timing), interval_(timing.first_retry) {}

void BrowseState::Track(const Name& name) {
  // An instance of the type: one label of its own in front of
  // "_http._tcp.local.", holding "NIVAR".
  if (name.labels.size() != ServiceType().labels.size() + 1 || !name.EndsWith(ServiceType()))
    return;
  const std::string text = name.Text();
  if (!IsGatewayService(text)) return;
  std::string key = name.Key();
  if (services_.count(key)) return;
  if (services_.size() >= GatewayBrowser::kMaxServices) {
    // Full: the oldest unresolved service makes way, else the oldest listed
    // one (its entries stay listed; only another gateway of its name would
    // go unheard). Either way a gateway may now be missed.
    capped_ = true;
    auto& oldest = unlisted_.empty() ? listed_services_ : unlisted_;
    services_.erase(oldest.begin()->second);
    oldest.erase(oldest.begin());
  }
  Service s;
  s.name = name;
  s.arrival = ++arrivals_;
  unlisted_.emplace(s.arrival, key);
  services_.emplace(std::move(key), std::move(s));
  resolve_pending_ = true;
}

void BrowseState::List(Service& s, std::uint32_t address, std::uint16_t port,
                       std::vector<Gateway>* found) {
  Gateway g{DisplayName(s.name.Text()), GatewayAddress(address, port)};
  std::string entry = s.name.Key();
  entry.push_back('\0');
  entry += g.address;
  if (listed_.count(entry)) return;  // heard again, or on another interface
  if (listed_.size() >= kMaxListed) {
    capped_ = true;
    return;
  }
  listed_.insert(std::move(entry));
  if (!s.listed) {
    s.listed = true;
    unlisted_.erase(s.arrival);
    listed_services_.emplace(s.arrival, s.name.Key());
  }
  found->push_back(std::move(g));
}

void BrowseState::Take(const mdns::Message& message, std::vector<Gateway>* found) {
  if (!message.response) return;
  // A response usually carries PTR, SRV and A together, in any order: each
  // kind is taken in its turn so that one message can list a gateway.
  for (const mdns::Record& r : message.records)
    if (const auto* ptr = std::get_if<mdns::PtrData>(&r.data))
      if (r.ttl > 0 && mdns::SameName(r.name, ServiceType())) Track(ptr->target);

  // Every SRV target of a name is kept (a few): two gateways of one name
  // each answer with their own host, or with their own address for the same
  // host name on another link.
  for (const mdns::Record& r : message.records) {
    const auto* srv = std::get_if<mdns::SrvData>(&r.data);
    if (!srv || r.ttl == 0) continue;
    const auto it = services_.find(r.name.Key());
    if (it == services_.end()) continue;
    Service& s = it->second;
    const auto same = std::find_if(s.targets.begin(), s.targets.end(), [&](const Target& t) {
      return t.port == srv->port && mdns::SameName(t.host, srv->target);
    });
    if (same != s.targets.end()) continue;
    if (s.targets.size() == kMaxTargets) s.targets.erase(s.targets.begin());
    s.targets.push_back({srv->target, srv->target.Key(), srv->port});
    if (!s.listed) resolve_pending_ = true;
  }

  std::unordered_map<std::string, std::uint32_t> heard;  // this message's A records
  for (const mdns::Record& r : message.records)
    if (const auto* a = std::get_if<mdns::AData>(&r.data))
      if (r.ttl > 0 && Reachable(a->address)) heard.emplace(r.name.Key(), a->address);
  if (heard.empty()) return;
  for (auto& [key, s] : services_) {
    for (const Target& t : s.targets) {
      const auto a = heard.find(t.host_key);
      if (a != heard.end()) List(s, a->second, t.port, found);
    }
  }
}

std::vector<BrowseState::Bytes> BrowseState::Queries(bool with_browse) const {
  std::vector<Bytes> out;
  mdns::MessageWriter query(false);
  auto add = [&](const Name& name, std::uint16_t type) {
    if (!query.empty() && query.size() + name.WireSize() + 4 > kMaxQuery) {
      out.push_back(query.Finish());
      query = mdns::MessageWriter(false);
    }
    query.AddQuestion(name, type);
  };
  if (with_browse) add(ServiceType(), mdns::kTypePtr);
  for (const auto& [key, s] : services_) {
    if (s.listed) continue;
    if (s.targets.empty()) add(s.name, mdns::kTypeSrv);
    for (const Target& t : s.targets) add(t.host, mdns::kTypeA);
  }
  if (!query.empty()) out.push_back(query.Finish());
  return out;
}

std::vector<BrowseState::Bytes> BrowseState::AllQueries() const { return Queries(true); }

std::vector<BrowseState::Bytes> BrowseState::Due(Clock::time_point now) {
  if (now >= next_browse_) {
    asked_ = true;
    next_browse_ = now + interval_;
    interval_ = std::min(interval_ * 2, timing_.max_retry);
    resolve_pending_ = false;
    last_resolve_ = now;
    return Queries(true);
  }
  if (resolve_pending_ && now - last_resolve_ >= timing_.resolve_gap) {
    resolve_pending_ = false;
    last_resolve_ = now;
    return Queries(false);
  }
  return {};
}

BrowseState::Clock::time_point BrowseState::next_due() const {
  if (!resolve_pending_) return next_browse_;
  return std::min(next_browse_, last_resolve_ + timing_.resolve_gap);
}

}  // namespace nivar
