/*
 * Runs one thread that carries multicast DNS messages between a socket and a role. Start opens the
 * socket and takes the first list of interfaces before the thread exists; from then on the thread
 * alone touches that list, until Stop has joined it. Each turn of the loop lets the role send what
 * is due, sleeps until the next due time, a wake-up or traffic, then passes on interface changes
 * and a bounded batch of datagrams. The role answers through Multicast, on the same thread, so the
 * list needs no lock.
 */
#include "mdns/endpoint.h"

#include <algorithm>
#include <iostream>

#include "mdns/endpoint_io.h"
#include "mdns/wire_reader.h"
#include "protocol/ipv4.h"

namespace nivar::mdns {
namespace {

constexpr int kMaxWaitMs = 1000;
constexpr const char* kNoInterface = "No network connection with multicast is up.";

// Rounds up, so that 2.3 ms gives 3: rounding down would wake early and spin on waits of 0 until
// `next`. The cap is tested before the cast, so a far-off time cannot overflow the int; 5 s gives
// 1000 and the loop simply asks again.
int WaitMs(Role::Clock::time_point now, Role::Clock::time_point next) {
  if (next <= now) return 0;
  if (next - now >= std::chrono::milliseconds(kMaxWaitMs)) return kMaxWaitMs;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

}  // namespace

Endpoint::Endpoint() = default;
Endpoint::~Endpoint() { Stop(); }

bool Endpoint::Start(Role& role, EndpointOptions options, std::string* err) {
  std::string why;
  if (running()) {
    // The running thread's socket stays as it is.
    if (err) *err = "already started";
    return false;
  }
  if (io_ = std::make_unique<EndpointIo>(); io_->Open(options.port, &why)) {
    role_ = &role;
    port_ = io_->port();
    options_ = options;
    // With 0, ReadSome would read nothing and a waiting datagram would end every wait at once.
    options_.packets_per_step = std::max(1, options_.packets_per_step);
    in_use_.clear();
    problem_.clear();
    std::vector<Interface> added;
    Update(&added);
    buffer_.resize(kMaxMessage + 1);  // one more, to see a datagram that is too large
    // Cleared before the thread starts, or a restart after Stop would leave the loop at once.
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
    // The flag goes up before the wake-up, so the woken thread sees it. The sockets close only
    // after the join, since the thread uses them to its end.
    stopping_ = true;
    io_->Wake();
    thread_.join();
  }
  CloseAll();
}

void Endpoint::CloseAll() {
  io_.reset();
  port_ = 0;
  in_use_.clear();
}

void Endpoint::Multicast(std::span<const std::uint8_t> message, unsigned index) {
  for (const Interface& i : in_use_)
    if (index == 0 || i.index == index) io_->Send(message, i);
}

// Interfaces are matched by index. With 2 and 3 in use and 3 and 4 listed, it leaves 2, keeps 3,
// joins 4 and adds only 4 to `added`.
bool Endpoint::Update(std::vector<Interface>* added) {
  std::string list_error;
  const std::vector<Interface> now = MulticastInterfaces(options_.only_address, &list_error);
  std::vector<Interface> kept;
  std::string join_error;
  for (const Interface& old : in_use_) {
    const auto same = std::find_if(now.begin(), now.end(),
                                   [&](const Interface& i) { return i.index == old.index; });
    if (same == now.end()) {
      io_->Leave(old);
    } else {
      kept.push_back(*same);  // its name or first address may have changed
    }
  }
  for (const Interface& i : now) {
    const bool known = std::any_of(in_use_.begin(), in_use_.end(),
                                   [&](const Interface& k) { return k.index == i.index; });
    if (known) continue;
    if (const std::string why = io_->Join(i); !why.empty()) {
      if (join_error.empty())
        join_error = "Cannot join the mDNS group on " + i.Label() + ": " + why;
      // Not kept, so the next listing tries to join it again.
      continue;
    }
    kept.push_back(i);
    added->push_back(i);
  }

  std::string problem;
  // A problem is reported only when no interface is left; one failed join among working ones stays
  // silent.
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

void Endpoint::ReadSome() {
  Message message;
  for (int i = 0; i < options_.packets_per_step && !stopping_; ++i) {
    EndpointIo::Datagram got;
    const EndpointIo::Read read = io_->Receive(buffer_, &got);
    if (read == EndpointIo::Read::kAgain) continue;
    if (read == EndpointIo::Read::kDone) return;  // all read, or the wait says when to try again
    // Counted before the checks, so refused and dropped datagrams are included in this total.
    ++received_;

    const Arrival& arrival = got.from;
    const bool ours = std::any_of(in_use_.begin(), in_use_.end(), [&](const Interface& f) {
      return f.index == arrival.interface_index;
    });
    if (got.truncated || got.size > kMaxMessage || !ours) {
      ++dropped_;
      continue;
    }
    if (ReadMessage({buffer_.data(), got.size}, &message) != ReadError::kNone) {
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
    // All interfaces count as added here, and the call comes even when there are none, so the role
    // learns the problem.
    role_->InterfacesChanged(in_use_, in_use_, problem_, *this);
    const bool rescan = !io_->watching();
    auto next_rescan = Role::Clock::now() + options_.rescan_period;
    while (!stopping_) {
      auto now = Role::Clock::now();
      if (rescan && now >= next_rescan) {
        std::vector<Interface> added;
        if (Update(&added)) role_->InterfacesChanged(in_use_, added, problem_, *this);
        next_rescan = now + options_.rescan_period;
      }
      Role::Clock::time_point next = role_->Tick(now, *this);
      if (rescan) next = std::min(next, next_rescan);

      // The clock is read again because Tick may have taken time.
      const EndpointIo::Events events = io_->Wait(WaitMs(Role::Clock::now(), next));
      if (events.failed || stopping_) break;
      // Handled before reading, so datagrams from an interface just joined are not dropped as
      // foreign.
      if (events.changed) {
        std::vector<Interface> added;
        if (Update(&added)) role_->InterfacesChanged(in_use_, added, problem_, *this);
      }
      if (events.readable) ReadSome();
    }
    // The socket is still open here, so last words can go out, also after a failed wait.
    role_->Stopping(*this);
  } catch (const std::exception& e) {
    // A role that throws (out of memory) ends the endpoint, not the program.
    std::cerr << "mDNS: " << e.what() << std::endl;
  }
}

}  // namespace nivar::mdns
