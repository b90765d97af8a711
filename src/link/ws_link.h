#pragma once
/// The network link to the gateway: command messages over a WebSocket at
/// "ws://{address}/websocket/setup_connect.cgi".
///
/// Requests go out as binary frames, replies come back as text frames. The
/// link keeps no standing connection: the login opens one connection for the
/// login and the initial reads, and every later exchange opens, uses and
/// closes its own, so a page action, the status poll and the controller poll
/// can each have one open at the same time. Every way an exchange can fail
/// (no answer in time, a dropped connection, a reply that breaks the
/// protocol or the limits below) is raised as NetworkError; nothing here
/// waits without a limit.
///
/// Used by the login page (WsDeviceDiscover), by WriteCmd (WsWrite) and by
/// the controllers page's poll (WsReadCmd11Asinc).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "link/exchange_observer.h"
#include "link/link.h"

namespace nivar {

struct DeviceSnapshot;

/// A network exchange that failed outright. `what()` says which step failed
/// and why, for the console; `kind` and `fault` say it for the installer.
struct NetworkError : std::runtime_error {
  enum class Kind {
    kUnreachable,  // no connection could be opened
    kTimeout,      // the gateway stopped answering
    kClosed,       // the gateway dropped the connection
    kProtocol,     // the gateway answered with something the link cannot use
  };

  NetworkError(Kind kind, const std::string& detail, std::string fault)
      : std::runtime_error(detail), kind(kind), fault(std::move(fault)) {}

  Kind kind;
  /// What went wrong, in a few words about the gateway: "it stopped
  /// answering", "it announced 2147483647 controller messages".
  std::string fault;
};

/// How long the link waits and how much it accepts from a gateway. A
/// hostile or broken gateway costs at most these, in time and memory.
struct WsLimits {
  /// Opening the TCP connection and the WebSocket handshake, together.
  std::chrono::milliseconds connect_timeout{5000};
  /// Waiting for one whole frame.
  std::chrono::milliseconds frame_timeout{10000};
  /// Reading a whole controller list, however many frames it has.
  std::chrono::milliseconds run_timeout{60000};
  /// The closing handshake. A connection that does not close in time is
  /// dropped; the reply already read stands.
  std::chrono::milliseconds close_timeout{1000};
  /// One frame's payload.
  std::size_t max_frame_bytes = std::size_t{1} << 20;
  /// The joined controller list.
  std::size_t max_joined_bytes = std::size_t{16} << 20;
  /// Frames a controller list may announce in "chunk_num"; a gateway holds
  /// far fewer controllers than this.
  std::int64_t max_chunks = 4096;
};

/// "ws://" + address + "/websocket/setup_connect.cgi". `address` is a
/// dotted-quad IPv4 address, optionally followed by ":port".
std::string WsEndpoint(std::string_view address);

/// The network link. Exchanges may run on several threads at once; each
/// has its own connection and its own reply.
class WsLink : public Link {
 public:
  explicit WsLink(WsLimits limits = {}) : limits_(limits) {}

  /// The login connection: remembers `uri` for every later exchange, logs in
  /// with command 33 and, when the login is accepted, reads the start-up
  /// replies (kNetworkStartupReads: 13, 10, 19, 21, 30, 26 and the joined
  /// controller list) on the same connection into the raw replies of `snap`. A refused login
  /// empties `Jcmd19Ln` only. The raw replies are stored only once the whole sequence has been
  /// read, so a failure leaves `snap` as it was.
  void WsDeviceDiscover(const std::string& uri, const std::string& login_name,
                        const std::string& login_password, DeviceSnapshot& snap);

  /// One exchange on a new connection to the remembered address: sends `cmd`
  /// as one binary frame and returns the text of the one frame that answers.
  std::string WsWrite(std::string_view cmd);

  /// The controller list on a new connection to the remembered address: all
  /// the frames that the first one announces in "chunk_num", joined.
  std::string WsReadCmd11Asinc();

  /// The address of the last login ("ws://..."), empty before the first.
  std::string globaluri() const;

  const WsLimits& limits() const { return limits_; }

  // Link: WsWrite and WsReadCmd11Asinc.
  std::string WriteCmd(std::string_view message) override { return WsWrite(message); }
  std::string ReadControllerList() override { return WsReadCmd11Asinc(); }
  /// The address of the last login as WsEndpoint took it ("a.b.c.d[:port]").
  std::string address() const override;
  LinkKind kind() const override { return LinkKind::kNetwork; }

  /// Sees each message sent and each frame received, on every connection.
  /// Set it before the first exchange.
  void set_observer(ExchangeObserver observer) { observer_ = std::move(observer); }

 private:
  std::string RememberedUri() const;

  const WsLimits limits_;
  ExchangeObserver observer_;
  mutable std::mutex globaluri_mutex_;
  std::string globaluri_;
};

}  // namespace nivar
