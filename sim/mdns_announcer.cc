/*
 * Publishes one web service over multicast DNS as four records: PTR, SRV, TXT and A. Start
 * resolves the address, builds an Impl with the names and record data, and hands it to an
 * endpoint, which drives it through the Role overrides. A new interface arms the announcements,
 * Tick sends them on schedule, and Take answers queries through Answer. Announcements, answers and
 * the goodbye all build their records through Add, so they differ in selection, section and TTL
 * but not in content.
 */
#include "sim/mdns_announcer.h"

#include <cctype>
#include <optional>

#include "mdns/endpoint.h"
#include "mdns/interfaces.h"
#include "mdns/wire_writer.h"

namespace nivar::sim {
namespace {

using mdns::Name;
using mdns::Section;
using Clock = mdns::Role::Clock;

constexpr const char* kServiceType = "_http._tcp.local.";
constexpr std::uint32_t kTtlSeconds = 120;
constexpr int kAnnouncements = 2;
constexpr auto kAnnounceGap = std::chrono::seconds(1);
// A query flood must not make the simulator flood the link back.
constexpr int kMaxAnswersPerSecond = 20;

}  // namespace

/// The records and the role that publishes them.
struct MdnsAnnouncer::Impl final : mdns::Role {
  Impl(const std::string& instance, std::uint32_t ip, std::uint16_t port_number)
      : type(Name::FromDotted(kServiceType)),
        service(Name::Prefixed(instance, type)),
        address(ip),
        port(port_number) {
    // The host name is made from the instance name and port, so two
    // simulated gateways on one address do not share one.
    std::string label;
    // Each byte that is not a letter or digit becomes '-', so a dot or space in the instance name
    // cannot add a label to the host name: "My.Gate" on port 8080 gives "My-Gate-8080.local.". The
    // cast is needed because isalnum is undefined for negative char values.
    for (char c : instance) label += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    host = Name::FromDotted(label + "-" + std::to_string(port) + ".local.");
  }

  // kKinds is the count that sizes the flag arrays in Answer, so it stays last; the order above it
  // is the order records are written in.
  enum Kind { kPtr, kSrv, kTxt, kA, kKinds };

  void Add(mdns::MessageWriter& m, Section section, Kind kind, std::uint32_t ttl) const {
    switch (kind) {
      case kPtr:
        return m.AddPtr(section, type, service, ttl);
      case kSrv:
        return m.AddSrv(section, service, port, host, ttl, true);
      case kTxt:
        return m.AddEmptyTxt(section, service, ttl, true);
      case kA:
      case kKinds:
        return m.AddA(section, host, address, ttl, true);
    }
  }

  std::vector<std::uint8_t> Everything(std::uint32_t ttl) const {
    mdns::MessageWriter m(true);
    for (Kind k : {kPtr, kSrv, kTxt, kA}) Add(m, Section::kAnswer, k, ttl);
    return m.Finish();
  }

  // What a query asks of ours: the matching records as answers, and the
  // records needed to use them (SRV, TXT and A for the PTR; A for the SRV)
  // as additional ones.
  std::vector<std::uint8_t> Answer(const mdns::Message& query) const {
    // Flags collect over all questions before anything is written, so a record asked for twice is
    // sent once.
    bool answer[kKinds] = {}, extra[kKinds] = {};
    for (const mdns::Question& q : query.questions) {
      const auto asks = [&](std::uint16_t t) { return q.type == t || q.type == mdns::kTypeAny; };
      if (mdns::SameName(q.name, type) && asks(mdns::kTypePtr)) {
        answer[kPtr] = extra[kSrv] = extra[kTxt] = extra[kA] = true;
      } else if (mdns::SameName(q.name, service)) {
        if (asks(mdns::kTypeSrv)) answer[kSrv] = extra[kA] = true;
        if (asks(mdns::kTypeTxt)) answer[kTxt] = true;
      } else if (mdns::SameName(q.name, host) && asks(mdns::kTypeA)) {
        answer[kA] = true;
      }
    }
    mdns::MessageWriter m(true);
    for (int k = 0; k < kKinds; ++k)
      if (answer[k]) Add(m, Section::kAnswer, Kind(k), kTtlSeconds);
    if (m.empty()) return {};
    // A query for both the PTR and the SRV marks the SRV in both arrays; it then goes out as an
    // answer and is not repeated here.
    for (int k = 0; k < kKinds; ++k)
      if (extra[k] && !answer[k]) Add(m, Section::kAdditional, Kind(k), kTtlSeconds);
    return m.Finish();
  }

  void InterfacesChanged(const std::vector<mdns::Interface>&,
                         const std::vector<mdns::Interface>& added, const std::string&,
                         mdns::Outbox&) override {
    // Our interface (back) up: announce afresh.
    if (!added.empty()) {
      announcements_left = kAnnouncements;
      // The earliest possible time makes the next Tick send at once.
      next_announcement = Clock::time_point::min();
    }
  }

  void Take(const mdns::Message& message, const mdns::Arrival&, mdns::Outbox& out) override {
    if (message.response) return;  // others' answers, and our own
    const auto answer = Answer(message);
    if (answer.empty()) return;
    const auto now = Clock::now();
    if (now - window_start >= std::chrono::seconds(1)) {
      window_start = now;
      answers_in_window = 0;
    }
    // Queries that match nothing returned earlier and do not use up the allowance. The 20th answer
    // in a window is sent, the 21st dropped.
    if (++answers_in_window > kMaxAnswersPerSecond) return;
    out.Multicast(answer);
  }

  // Returns when it next has work, or max for none. With two announcements armed, a call at t
  // sends and returns t + 1 s; the call at t + 1 s sends the last and returns max. An earlier call
  // sends nothing and repeats the due time.
  Clock::time_point Tick(Clock::time_point now, mdns::Outbox& out) override {
    if (announcements_left == 0) return Clock::time_point::max();
    if (now >= next_announcement) {
      out.Multicast(Everything(kTtlSeconds));
      --announcements_left;
      next_announcement = now + kAnnounceGap;
    }
    return announcements_left > 0 ? next_announcement : Clock::time_point::max();
  }

  void Stopping(mdns::Outbox& out) override { out.Multicast(Everything(0)); }

  Name type, service, host;
  std::uint32_t address;
  std::uint16_t port;
  // Zero until an interface is reported as added, so Tick stays idle before that.
  int announcements_left = 0;
  Clock::time_point next_announcement = Clock::time_point::min();
  Clock::time_point window_start{};
  int answers_in_window = 0;
  // Declared last so that it is destroyed first, while the fields the role's callbacks use still
  // exist.
  mdns::Endpoint endpoint;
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
  if (impl_) return fail("already started");
  std::string why;
  const std::optional<std::uint32_t> ip = mdns::AddressHere(address_, &why);
  if (!ip) return fail(why);

  impl_ = std::make_unique<Impl>(instance_, *ip, port_);
  mdns::EndpointOptions options;
  options.only_address = *ip;
  if (!impl_->endpoint.Start(*impl_, options, &why)) return fail(why);
  return true;
}

void MdnsAnnouncer::Stop() {
  // The endpoint was given a reference to *impl_, so it stops before the Impl is freed.
  if (impl_) impl_->endpoint.Stop();
  impl_.reset();
}

}  // namespace nivar::sim
