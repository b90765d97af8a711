#pragma once
/// One gateway as the companion talks to it: opened over USB or logged in
/// over the network, with the start-up reads done as the wizard does them
/// on connection, then one message at a time. Every wait is bounded (the
/// USB line's and the network link's limits), so a silent gateway ends
/// with its reason instead of holding the program.

#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ctl/logins.h"
#include "ctl/target.h"
#include "link/link.h"
#include "link/snapshot.h"
#include "link/usb_link.h"
#include "link/ws_link.h"
#include "record/session_log.h"

namespace nivar::ctl {

struct ConnectSettings {
  WsLimits ws;
  /// The serial ports "usb" picks from.
  PortEnumerator enumerate = EnumerateSerialPorts;
  /// How long the USB line may stay silent.
  LineLimits line;
  /// The PC's clock (the gateway's clock offset, the clock message).
  Clock now;
};

/// Where Open finds a network gateway's plant login when the empty login is
/// refused: `given` (the file's, the environment's, or the one typed for
/// every gateway), then, when that is refused too, `own` (asked on the
/// terminal for this gateway alone). Either may be null or give nothing.
struct LoginChoices {
  std::function<std::optional<Login>()> given;
  std::function<std::optional<Login>()> own;
};

/// Told what Open and the backup are doing ("logging in", "reading the
/// plant file"), for the progress lines on a terminal. May be null.
using StepSink = std::function<void(const std::string& step)>;

/// The network link's limits for a gateway that may take `seconds` to
/// answer one message.
WsLimits LimitsFor(int seconds);

class Gateway {
 public:
  /// Opens `target` and runs the start-up reads. On the network the empty
  /// login is tried first, as the wizard's login page does, so that an open
  /// gateway needs none; then the `logins` choices. Null with the reason, in
  /// words about the gateway ("no answer within 10 s", "the plant login was
  /// refused"), in `err`.
  static std::unique_ptr<Gateway> Open(const Target& target, const LoginChoices& logins,
                                       const ConnectSettings& settings, std::string* err,
                                       const StepSink& step = nullptr);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  /// One message and its reply text. Throws when the exchange fails outright
  /// (NetworkError, or FatalError once the USB line has given up); Reason
  /// says why in words.
  std::string WriteCmd(std::string_view message);
  /// The controller list (command 11) read afresh.
  std::string ReadControllerList();
  /// The Modbus settings' reply (command 36) when the gateway has them:
  /// nullopt when it answers without settings or the exchange fails.
  std::optional<std::string> ReadModbus();

  const DeviceSnapshot& snap() const { return snap_; }
  LinkKind kind() const { return link_->kind(); }
  bool usb() const { return kind() == LinkKind::kUsb; }
  /// The serial device or the network address.
  const std::string& address() const { return address_; }
  std::time_t Now() const;

  /// Why an exchange with this gateway failed, in words about it.
  std::string Reason(const std::exception& e) const;

  /// Every request and reply with this gateway since it was opened, masked,
  /// as the wizard's session log keeps them: the backup and restore folders
  /// hold it as session-log.jsonl.
  const SessionLog& log() const { return log_; }

 private:
  explicit Gateway(const ConnectSettings& settings) : settings_(settings) {}
  bool OpenUsb(const Target& target, std::string* err);
  bool OpenNetwork(const Target& target, const LoginChoices& logins, const StepSink& step,
                   std::string* err);
  enum class Try { kAccepted, kRefused, kFailed };
  Try TryLogin(const Login& login, std::string* err);

  ConnectSettings settings_;
  SessionLog log_;
  std::unique_ptr<Link> link_;  // the way Open took, USB or network
  DeviceSnapshot snap_;
  std::string address_;  // link_->address(), kept for the reports
};

}  // namespace nivar::ctl
