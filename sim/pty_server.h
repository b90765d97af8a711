#pragma once
/// The simulated gateway's USB line: a pseudo-terminal that speaks the
/// gateway's line protocol to whoever opens its slave side.
///
/// The wizard writes "js " + message + CR. For each request the gateway
/// sends two LF-ended lines: an echo of the request line, then the reply
/// (the whole controller list on one line). Request lines that are not framed
/// that way get no answer, as on the real device. The server can run at a
/// real line's rate (`SetLineRate`), misbehave on purpose (`Faults`), and be
/// unplugged (`Unplug`), so tests can drive the wizard's failure handling.
/// Linux only: pty_server_win32.cc says so to whoever asks for one.

#include <atomic>
#include <chrono>
#include <functional>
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
  bool babble = false;                 // after the echo, bytes without a line end, forever
  bool unplug = false;                 // close the pty instead of answering (cable pulled)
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

  /// Empty where a pseudo-terminal can be had; else, in plain words, why
  /// not (on Windows, where Start always fails with that reason).
  static std::string Unavailable();

  /// Opens a pty pair in raw mode and serves it on its own thread. A server
  /// starts once.
  bool Start(std::string* err);

  /// The slave device the wizard opens (e.g. /dev/pts/7).
  const std::string& pty_path() const { return pty_path_; }

  /// Replaces the faults in force.
  void SetFaults(Faults f);

  /// Paces every byte the gateway writes at `baud` (10 bits a byte: start,
  /// 8 data, stop), as a real UART line delivers it; 0 (the default) writes
  /// as fast as the pty takes it.
  void SetLineRate(unsigned baud);

  /// Every request message as received (the text after "js ", without the
  /// CR), oldest first. Lines refused for their framing are not requests.
  std::vector<std::string> requests() const;

  /// Every line exactly as its bytes arrived, with its ending (CR, or the LF
  /// that made it refused), refused ones included, oldest first.
  std::vector<std::string> request_lines() const;

  /// How many reads from the line have brought bytes so far: a test sees by
  /// it that the gateway took in what was written before it writes on, and
  /// that a request came in pieces.
  std::size_t reads() const { return reads_; }

  /// Also appends each request message as one line to `path`, its secrets
  /// masked (MaskSecrets).
  bool SetLogFile(const std::string& path, std::string* err = nullptr);

  /// Where diagnostics go (a refused request line); stderr by default.
  void SetDiagnostics(std::function<void(const std::string&)> sink);

  /// Pulls the cable: stops serving and closes the pty, so the client's port
  /// reports a hang-up and the device node disappears. Safe after Stop.
  void Unplug();

  /// Stops serving, joins the thread and closes the pty. Safe to call twice.
  void Stop();

 private:
  // What one request gets; `active` is false when no fault applies.
  struct Applied {
    bool active = false;
    Faults faults;
  };

  void Serve();
  // Returns false when the line unplugged the pty.
  bool HandleLine(std::string line);
  void Refuse(const std::string& line, std::string_view why);
  Applied TakeFaults(std::string_view message);
  bool WriteAll(std::string_view bytes);
  bool WriteNow(std::string_view bytes);
  void Babble();
  bool WaitForStop(std::chrono::nanoseconds timeout);
  void ClosePty();
  void CloseAll();

  GatewayModel& model_;
  std::string pty_path_;
  int master_ = -1;
  int slave_ = -1;  // held open so the master never reads EIO between client opens
  int wake_ = -1;   // eventfd that Stop writes
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> unplugging_{false};
  std::atomic<unsigned> baud_{0};
  std::atomic<std::size_t> reads_{0};
  // When the line is next idle: a reply written right after the echo
  // follows it on the wire rather than sharing its time.
  std::chrono::steady_clock::time_point line_free_{};

  mutable std::mutex mu_;  // guards the members below
  Faults faults_;
  std::vector<std::string> requests_;
  std::vector<std::string> request_lines_;
  int log_ = -1;
  std::function<void(const std::string&)> diagnostics_;
};

}  // namespace nivar::sim
