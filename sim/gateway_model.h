#pragma once
/// A Nivar gateway in memory: it answers every command of the gateway's
/// command set and keeps its state consistent across them, so the wizard can
/// be tried and tested without hardware.
///
/// The model knows nothing of transports. A transport hands it one request
/// message (the text after "js " on the USB line, or one WebSocket frame) and
/// sends back what it returns: `Handle` gives the reply as one text (the USB
/// form, where the controller list is one line), `HandleMessages` gives the
/// reply as separate messages (the network form, one frame per controller).
///
/// The whole state is one JSON object in the form README.md describes;
/// `FromJson` takes it and `state()` gives it back, so a state can be saved,
/// compared and loaded again.
///
/// The model is movable, not copyable (it holds its state behind a pointer
/// together with the lock that makes every member function thread-safe).
/// Moving a model that another thread is using is not allowed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codec.h"
#include "protocol/wire.h"

namespace nivar::sim {

/// A file upload (command 38) that arrived whole and matched its checksum.
struct Upload {
  std::string dest;          // "Profile" or "Language"
  std::string name;          // the workbook's file name
  std::int64_t device_addr;  // the position number the wizard sent
  Bytes data;
};

class GatewayModel {
 public:
  static std::optional<GatewayModel> FromJson(const Json& state, std::string* err);
  static std::optional<GatewayModel> FromFile(const std::string& path, std::string* err);

  GatewayModel(GatewayModel&&) noexcept;
  GatewayModel& operator=(GatewayModel&&) noexcept;
  ~GatewayModel();

  /// One request message -> the reply text, without a line end. The
  /// controller list (command 11) is its run of messages written back to
  /// back. Never fails: a request the gateway cannot carry out is answered
  /// with "response" -1 (or a refusing "auth_status").
  std::string Handle(std::string_view request);

  /// Like Handle, with the reply as its separate messages (one for every
  /// command but the controller list, which has one per controller).
  std::vector<std::string> HandleMessages(std::string_view request);

  /// Completed, checksum-verified uploads, oldest first.
  std::vector<Upload> uploads() const;

  /// The current state, in the form FromJson takes.
  Json state() const;

  /// Internet status reported by command 30 (0, -1, -2, -3; any other value
  /// is passed on as it is).
  void set_internet_status(int code);

  /// Changes a controller's live status (index into the controller list).
  /// Returns false when there is no such controller.
  bool SetControllerStatus(std::size_t index, bool online, int status_code);

  /// Restarts carried out (command 31).
  int restarts() const;

  /// A gateway that ignores one member of a command, for tests of what the
  /// wizard reads back: command `cmd` is carried out and answered as usual,
  /// but the value at `pointer` in the state (a JSON pointer into the form
  /// `state()` gives, e.g. "/controllers/2/unit_name" or
  /// "/modbus/modbus_rtu/parity") is left as it was. Returns false, changing
  /// nothing, when `pointer` is not a JSON pointer. `cmd` 0 removes the fault.
  bool KeepOnCommand(int cmd, const std::string& pointer);

  /// Told of every request once it is carried out: its command number (0
  /// when it has none) and the reply messages. Called on the transport's
  /// thread after the model's lock is released, before the reply goes out,
  /// so that the observer may read state() and what it does is done by the
  /// time the wizard has the reply. An empty function removes it.
  using Observer = std::function<void(int cmd, const std::vector<std::string>& replies)>;
  void SetObserver(Observer observer);

 private:
  struct Impl;
  explicit GatewayModel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// The "cmd" of a request, when the request is a JSON object with an
/// integer "cmd".
std::optional<int> PeekCommand(std::string_view request);

/// Whether the wizard reads the reply to `cmd` for "response" (as opposed
/// to "arg").
bool IsResponseCommand(int cmd);

/// The reply {"cmd":N,"response":code}.
std::string ResponseReply(int cmd, int code);

}  // namespace nivar::sim
