#pragma once
/// What one gateway browse knows and asks, with no socket and no thread:
/// the browser's thread hands it every message heard and sends the queries
/// it asks for, and a test or the fuzzer can drive it with messages alone.
///
/// A gateway is one entry per announced name and address: two gateways
/// that announce one name (factory names are alike) are both listed, each
/// with its own address. An entry is listed once per browse, when a
/// service's SRV record (host and a port of 1 to 65535) and its host's A
/// record (4 bytes, a unicast address) are both known.
///
/// What the network can make it keep is bounded whatever it sends: at most
/// GatewayBrowser::kMaxServices services are tracked at once (a newcomer
/// takes the place of the oldest unresolved one, else of the oldest listed
/// one, whose entries stay listed), at most kMaxTargets SRV targets each,
/// at most kMaxListed entries, and A records only for the hosts of tracked
/// services, and only for the message they came in. A sender's TTL never
/// makes it keep anything longer; a goodbye (TTL 0) removes nothing already
/// listed. Once something had to make way or the list is full, capped()
/// says so: a gateway may then be missing, and the page tells the installer.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mdns/message.h"

namespace nivar {

/// When the browse asks.
struct BrowseTiming {
  /// The first query goes out at once; the next after `first_retry`, then
  /// after twice as long each time, up to `max_retry`.
  std::chrono::milliseconds first_retry{1000};
  std::chrono::milliseconds max_retry{30000};
  /// Least time between two rounds of questions for services heard of but
  /// not yet resolved, so a flood of new names cannot make us flood back.
  std::chrono::milliseconds resolve_gap{100};
};

class BrowseState {
 public:
  using Clock = std::chrono::steady_clock;
  using Bytes = std::vector<std::uint8_t>;

  struct Gateway {
    std::string name;     // as listed (DisplayName)
    std::string address;  // as connected to (GatewayAddress)
    bool operator==(const Gateway&) const = default;
  };

  /// SRV targets kept per service name: one per gateway sharing the name.
  static constexpr std::size_t kMaxTargets = 8;
  /// Entries listed per browse; the selection page's list scrolls.
  static constexpr std::size_t kMaxListed = 1024;

  explicit BrowseState(BrowseTiming timing = {});

  /// Takes in one message heard; queries (ours among them) are ignored.
  /// Appends the gateways this message completes to `found`.
  void Take(const mdns::Message& message, std::vector<Gateway>* found);

  /// The queries due at `now`, each to go out of every interface: the
  /// browse question on its back-off, with questions for what is not yet
  /// resolved, which may also go out on their own sooner. Empty when
  /// nothing is due.
  std::vector<Bytes> Due(Clock::time_point now);

  /// When Due next has something to send.
  Clock::time_point next_due() const;

  /// Whether Due has sent the first query: from then on an interface that
  /// comes up gets AllQueries at once.
  bool asked() const { return asked_; }

  /// Every question the browse has: the browse question and those for
  /// what is not yet resolved, in as many messages as they need.
  std::vector<Bytes> AllQueries() const;

  /// Services tracked now (listed or not).
  std::size_t services() const { return services_.size(); }
  /// Entries listed so far.
  std::size_t listed() const { return listed_.size(); }

  /// Whether the browse has had more services than it tracks (one made way
  /// unresolved, or a listed one made way) or more entries than it lists.
  bool capped() const { return capped_; }

 private:
  struct Target {  // one SRV record's host and port
    mdns::Name host;
    std::string host_key;
    std::uint16_t port = 0;
  };
  struct Service {
    mdns::Name name;
    std::vector<Target> targets;  // newest last, at most kMaxTargets
    bool listed = false;          // an entry of its name is listed
    std::uint64_t arrival = 0;    // the oldest makes way when full
  };

  void Track(const mdns::Name& name);
  void List(Service& s, std::uint32_t address, std::uint16_t port, std::vector<Gateway>* found);
  std::vector<Bytes> Queries(bool with_browse) const;

  BrowseTiming timing_;
  std::map<std::string, Service> services_;               // by the service name's Key
  std::map<std::uint64_t, std::string> unlisted_;         // keys of those not listed, oldest first
  std::map<std::uint64_t, std::string> listed_services_;  // and of those listed
  std::set<std::string> listed_;  // name Key, NUL, address: each entry listed
  bool capped_ = false;
  std::uint64_t arrivals_ = 0;
  bool asked_ = false;
  bool resolve_pending_ = false;
  Clock::time_point next_browse_ = Clock::time_point::min();
  Clock::time_point last_resolve_ = Clock::time_point::min();
  std::chrono::milliseconds interval_;
};

}  // namespace nivar
