#pragma once
/// The apply sequence's exchanges, on a thread of their own so that the
/// window stays live while a 250-controller write crawls down a 115200-baud
/// line: the steps of a plan go out one by one through PageHost::WriteCmd
/// (thread-safe), each recorded in the backup before it is sent, and the
/// read-back follows the last of them when asked for. The run touches no
/// widget: it reports through two callbacks, which run on its thread and
/// are expected to post to the UI thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apply/apply_plan.h"
#include "apply/readback.h"

namespace nivar {

class Backup;
class PageHost;

/// Where the run stands, sent before each step and before the read-back.
struct RunProgress {
  std::size_t step = 0;  // index into the plan's steps
  bool reading_back = false;
  std::size_t controller = 0;  // from 1, while a controller step runs
  std::size_t controllers = 0;
};

/// The read-back: what the gateway reports after the write, and what that
/// comparison found.
struct RunReadBack {
  ReadBackResult result;
  std::optional<std::string> cmd11, cmd21, cmd36;  // the replies, when read
};

/// How a run ended.
struct RunEnd {
  enum class How {
    kDone,        // every step sent (and read back, when asked)
    kRefused,     // the gateway answered -1 to a step whose reply is read
    kUnreadable,  // a reply that could not be read for "response"
    kFailed,      // an exchange that failed outright (a network link)
    kStopped,     // Stop() was called: ended before the next step
    kClosing,     // the application is closing (a dead USB line among others)
  };
  How how = How::kDone;
  /// The index of the first step not sent.
  std::size_t next = 0;
  /// For kRefused the warning to show, for kUnreadable and kFailed what
  /// went wrong.
  std::string detail;
  /// The messages sent by this run, in order.
  std::vector<std::string> sent;
  std::optional<RunReadBack> readback;
  /// What could not be recorded in the backup (it never stops the write).
  std::vector<std::string> record_errors;
};

/// What the read-back reads after the last step.
struct ReadBackRequest {
  bool modbus = false;  // also command 36
  /// Messages written before this run's (an earlier run of the same write),
  /// compared together with this run's.
  std::vector<std::string> written_before;
  /// When set, nothing is read: the run reports this note instead (the
  /// gateway is no longer at the address the link uses).
  std::optional<std::string> skipped;
  /// The command-21 "arg" read before the write (null when unknown).
  Json network_before;
};

class ApplyRun {
 public:
  using ProgressFn = std::function<void(const RunProgress&)>;
  using DoneFn = std::function<void(RunEnd)>;

  /// Starts sending steps [first, last) of `plan` on a new thread, then the
  /// read-back when `readback` is given. `backup` (may be null) must
  /// outlive the run and is left alone by everyone else until `done` has
  /// been called; so must `plan` and `host`. `done` is the run's last act.
  ApplyRun(PageHost& host, const ApplyPlan& plan, std::size_t first, std::size_t last,
           std::optional<ReadBackRequest> readback, Backup* backup, ProgressFn progress,
           DoneFn done);
  /// Asks the run to stop and waits for it: the exchange under way ends
  /// first.
  ~ApplyRun();
  ApplyRun(const ApplyRun&) = delete;
  ApplyRun& operator=(const ApplyRun&) = delete;

  /// Ends the run after the exchange under way; no further step is sent.
  /// Any thread.
  void Stop() { stop_ = true; }
  bool stop_requested() const { return stop_; }

 private:
  void Run();
  /// Sends one step; false with `end` filled when the run ends there.
  bool Send(std::size_t index, RunEnd& end);
  RunReadBack ReadBack(const ReadBackRequest& request, const std::vector<std::string>& sent);

  PageHost& host_;
  const ApplyPlan& plan_;
  const std::size_t first_, last_;
  const std::optional<ReadBackRequest> readback_;
  Backup* const backup_;
  const ProgressFn progress_;
  const DoneFn done_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace nivar
