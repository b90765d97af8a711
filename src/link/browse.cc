#include "link/browse.h"

#include "link/browse_state.h"
#include "mdns/endpoint.h"
#include "mdns/interfaces.h"
#include "protocol/ipv4.h"
#include "protocol/utf8.h"

namespace nivar {
namespace {

constexpr std::string_view kGatewayMark = "NIVAR";
constexpr std::string_view kTypeSuffix = "._http._tcp.local.";
constexpr std::uint16_t kWebPort = 80;

}  // namespace

bool IsGatewayService(std::string_view full_name) {
  return full_name.find(kGatewayMark) != std::string_view::npos;
}

std::string DisplayName(std::string_view full_name) {
  std::string name(full_name);
  for (std::size_t at = name.find(kTypeSuffix); at != std::string::npos;
       at = name.find(kTypeSuffix, at))
    name.erase(at, kTypeSuffix.size());
  return VisibleText(name);
}

std::string VisibleText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto escape = [](std::string& out, unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t at = i;
    const std::int32_t cp = NextCodePoint(bytes, i);
    const auto b = static_cast<unsigned char>(bytes[at]);
    if (cp < 0x20 || cp == 0x7F) {
      // Not UTF-8, or a control character (NUL among them): the byte as
      // "\xE9", so that names of different bytes never look alike.
      escape(out, b);
    } else if (cp == '\\' && i < bytes.size()) {
      // Doubled, so that a name holding "\xE9" as text stays told apart; one
      // that ends the name has nothing after it to read as an escape.
      out += "\\\\";
    } else {
      out.append(bytes.substr(at, i - at));
    }
  }
  return out;
}

std::string GatewayAddress(std::uint32_t ipv4, std::uint16_t port) {
  std::string address = DottedQuad(ipv4);
  if (port != kWebPort) address.append(":").append(std::to_string(port));
  return address;
}

/// The browse as the endpoint's role: the endpoint's thread feeds the state
/// and sends its queries, and the callbacks run there.
struct GatewayBrowser::Impl final : mdns::Role {
  Impl(const GatewayFound& found, const BrowseStatusChanged& status)
      : on_found(found), on_status(status) {}

  void InterfacesChanged(const std::vector<mdns::Interface>& in_use,
                         const std::vector<mdns::Interface>& added, const std::string& problem,
                         mdns::Outbox& out) override {
    // Once the browse has asked, an interface that comes up is asked at
    // once rather than at the next retry.
    if (state.asked())
      for (const mdns::Interface& i : added)
        for (const auto& query : state.AllQueries()) out.Multicast(query, i.index);
    status.interfaces.clear();
    for (const mdns::Interface& i : in_use) status.interfaces.push_back(i.Label());
    status.problem = problem;
    if (on_status) on_status(status);
  }

  void Take(const mdns::Message& message, const mdns::Arrival&, mdns::Outbox&) override {
    found.clear();
    state.Take(message, &found);
    for (const BrowseState::Gateway& g : found)
      if (on_found) on_found(g.name, g.address);
    if (state.capped() && !status.full) {
      status.full = true;
      if (on_status) on_status(status);
    }
  }

  Clock::time_point Tick(Clock::time_point now, mdns::Outbox& out) override {
    for (const auto& query : state.Due(now)) out.Multicast(query);
    return state.next_due();
  }

  const GatewayFound& on_found;
  const BrowseStatusChanged& on_status;
  BrowseState state;
  BrowseStatus status;  // as last reported
  std::vector<BrowseState::Gateway> found;
  mdns::Endpoint endpoint;
};

GatewayBrowser::GatewayBrowser(GatewayFound on_found, BrowseStatusChanged on_status)
    : on_found_(std::move(on_found)), on_status_(std::move(on_status)) {}

GatewayBrowser::~GatewayBrowser() { Close(); }

bool GatewayBrowser::running() const { return impl_ && impl_->endpoint.running(); }

std::uint64_t GatewayBrowser::datagrams_read() const {
  return impl_ ? impl_->endpoint.received() : 0;
}

bool GatewayBrowser::Start(std::string* err) {
  if (running()) {
    if (err) *err = "the browse is already running";
    return false;
  }
  Close();
  impl_ = std::make_unique<Impl>(on_found_, on_status_);
  std::string why;
  if (!impl_->endpoint.Start(*impl_, {}, &why)) {
    if (err) *err = why;
    Close();
    return false;
  }
  return true;
}

void GatewayBrowser::Close() {
  if (impl_) impl_->endpoint.Stop();
  impl_.reset();
}

}  // namespace nivar
