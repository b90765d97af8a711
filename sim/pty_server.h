#pragma once
/// The simulated gateway's USB line: a pseudo-terminal that speaks the
/// gateway's line protocol to whoever opens its slave side.
///
/// The wizard writes "js " + message + CR. For each request the gateway
/// sends two LF-ended lines: an echo of the request line, then the reply
/// (the whole controller list on one line). The server can misbehave on
/// purpose (`Faults`) so tests can drive the wizard's failure handling.

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/gateway_model.h"

namespace nivar::sim {

/// Ways to misbehave, all off by default. A request "matches" when
/// `commands` is empty or holds its "cmd"; each matching request uses up one
/// of `count` (-1: no limit), whether or not a fault changes its answer
/// (fail_response, for example, leaves replies read for "arg" alone).
struct Faults {
  std::set<int> commands;              // empty = every command
  bool silent = false;                 // answer nothing at all (no echo line, no reply)
  bool garbage = false;                // reply line that is not JSON
  bool invalid_utf8 = false;           // reply line holding bytes that are not UTF-8
  bool cut = false;                    // reply cut in the middle, no line end
  bool fail_response = false;          // "response": -1 for commands read by "response"
  std::chrono::milliseconds delay{0};  // answer slowly
  int count = -1;                      // matching requests the faults apply to; -1 = all
};

class PtyServer {
 public:
  /// `model` must outlive the server.
  explicit PtyServer(GatewayModel& model);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  /// Opens a pty pair in raw mode and serves it on its own thread. A server
  /// starts once.
  bool Start(std::string* err);

  /// The slave device the wizard opens (e.g. /dev/pts/7).
  const std::string& pty_path() const { return pty_path_; }

  /// Replaces the faults in force.
  void SetFaults(Faults f);

  /// Every request message as received (the text after "js ", without the
  /// CR), oldest first.
  std::vector<std::string> requests() const;

  /// Also appends each request message as one line to `path`.
  bool SetLogFile(const std::string& path, std::string* err = nullptr);

  /// Stops serving, joins the thread and closes the pty. Safe to call twice.
  void Stop();

 private:
  // What one request gets; `active` is false when no fault applies.
  struct Applied {
    bool active = false;
    Faults faults;
  };

  void Serve();
  void HandleLine(std::string line);
  Applied TakeFaults(std::string_view message);
  bool WriteAll(std::string_view bytes);
  bool WaitForStop(std::chrono::milliseconds timeout);
  void CloseAll();

  GatewayModel& model_;
  std::string pty_path_;
  int master_ = -1;
  int slave_ = -1;  // held open so the master never reads EIO between client opens
  int wake_ = -1;   // eventfd that Stop writes
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mu_;  // guards the members below
  Faults faults_;
  std::vector<std::string> requests_;
  std::ofstream log_;
};

}  // namespace nivar::sim
