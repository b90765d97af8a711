#pragma once
/// The simulated gateway on the network: a WebSocket server at
/// "/websocket/setup_connect.cgi" that answers each binary request frame with
/// the model's reply as text frames (the controller list as one frame per
/// controller, each carrying "chunk_num"), and a one-line web page at "/".
///
/// Every connection is served on its own, so the wizard's login, page
/// actions and polls can have connections open side by side. The server can
/// misbehave on purpose (`WsFaults`) so tests can drive the wizard's
/// failure handling.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/gateway_model.h"

namespace nivar::sim {

/// Ways to misbehave, all off by default. A request "matches" when
/// `commands` is empty or holds its "cmd"; each matching request uses up one
/// of `count` (-1: no limit).
struct WsFaults {
  std::set<int> commands;       // empty = every command
  bool silent = false;          // read the request, answer nothing
  bool close_early = false;     // drop the connection instead of answering
  bool garbage = false;         // answer with a text frame that is not JSON
  bool fail_response = false;   // "response": -1 for commands read for "response"
  bool frames_forever = false;  // after the reply, repeat its last frame until the peer goes
  bool huge_frame = false;      // answer with a frame that announces kHugeFrameBytes
  bool hold = false;            // keep the reply back until ReleaseHeld
  std::optional<std::int64_t> chunk_num;  // the controller list's first frame announces this
  std::chrono::milliseconds delay{0};     // answer slowly
  int count = -1;                         // matching requests the faults apply to; -1 = all
};

/// The payload length a `huge_frame` header announces (1 TiB); only a few
/// bytes of it are ever sent.
inline constexpr std::uint64_t kHugeFrameBytes = std::uint64_t{1} << 40;

class WsServer {
 public:
  /// `model` must outlive the server.
  explicit WsServer(GatewayModel& model);
  ~WsServer();
  WsServer(const WsServer&) = delete;
  WsServer& operator=(const WsServer&) = delete;

  /// Listens on `address` (dotted IPv4) and `port` (0: any free port) and
  /// serves on its own thread. A server starts once.
  bool Start(const std::string& address, std::uint16_t port, std::string* err);

  /// The port actually listened on, once started.
  std::uint16_t port() const;

  /// "address:port", as the wizard's address field takes it.
  std::string host() const;

  /// Replaces the faults in force.
  void SetFaults(WsFaults f);

  /// Lets every reply kept back by `hold` go, now and from now on.
  void ReleaseHeld();

  /// Replies currently kept back by `hold`.
  int held() const;

  /// Every request message as received, oldest first.
  std::vector<std::string> requests() const;

  /// Also appends each request message as one line to `path` (UTF-8), as
  /// received but with its secrets masked (MaskSecrets) and a line break in
  /// it written as the two characters \n (or \r), so that each message stays
  /// one line. Each line is flushed as it is written.
  bool SetLogFile(const std::string& path, std::string* err = nullptr);

  /// WebSocket connections accepted so far, and the most open at once.
  int connections() const;
  int peak_open() const;

  /// Stops serving, closes every connection and joins the thread. Safe to
  /// call twice.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nivar::sim
