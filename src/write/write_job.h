#pragma once
/// One write to a gateway, the same for the wizard's apply page and for
/// nivarctl's restore: every message it sends in sequence, the backup of the gateway
/// as it is, the steps up to the restart (each recorded in the backup before
/// it goes), the read-back of what was written, and the restart. The job
/// touches no window and no transport: it exchanges through a JobExchange
/// and reports progress and its end as values. Each phase blocks; the
/// wizard runs them on its worker thread, nivarctl on its own.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apply/apply_sequence.h"
#include "apply/readback.h"
#include "apply/write_outcome.h"
#include "protocol/reply_texts.h"
#include "protocol/wire.h"
#include "record/backup.h"
#include "write/gateway_backup.h"
#include "write/job_exchange.h"

namespace nivar {

/// Where a write stands. The wizard's page shows one job at a time and
/// asks its state instead of keeping a member per phase.
enum class JobState {
  kReadingGateway,  // a restore: the gateway's present settings being read
  kPreview,         // the sequence shown, waiting for the installer's word
  kBackingUp,       // confirmed: the backup of the gateway being made
  kWriting,         // the steps up to the restart going out, the read-back
  kReadBack,        // read back: waiting for the word to restart
  kRestarting,      // the restart going out
  kEnded,
};

/// Where a run stands, reported before each step and before the read-back.
struct RunProgress {
  std::size_t step = 0;  // index into the sequence's steps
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

/// The reads whose replies a preview and its backup rest on: the plant (19),
/// the controller list (11), the network (21), the clock (13), and Modbus (36)
/// with `modbus`.
std::vector<int> PreviewReads(bool modbus);

/// What the page says while `reads` are read again: "Reading the gateway
/// again: the network settings, the clock".
std::string ReadAgainCaption(const std::vector<int>& reads);

/// How a run ended.
struct RunEnd {
  enum class How {
    kDone,        // every step sent (and read back, when asked)
    kRefused,     // the gateway answered -1 to a step whose reply is read
    kUnreadable,  // a reply that could not be read for "response"
    kFailed,      // an exchange that failed outright
    kStopped,     // Stop() was called: ended before the next step
    kClosing,     // the application is closing (FatalPolicy::kEndsJob)
  };
  How how = How::kDone;
  /// The index of the first step not sent.
  std::size_t next = 0;
  /// The step sent but not accepted: refused, answered unreadably, or left
  /// without a reply by a failed exchange (then it is `next`, not counted
  /// as sent). The steps before it were accepted.
  std::optional<std::size_t> unaccepted;
  /// For kRefused the warning to show (RefusalOf), for kUnreadable what is
  /// wrong with the reply, for kFailed the exchange's reason.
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
  /// When set, nothing is read: the run reports this note instead (the
  /// gateway is no longer at the address the link uses).
  std::optional<std::string> skipped;
  /// The command-21 "arg" read before the write (null when unknown).
  Json network_before;
};

/// The gateway's present settings, read for a preview.
struct PresentRead {
  ReplyTexts replies;  // by command: those read
  bool closing = false;
  std::string why;  // why they could not be read
};

/// Reads each of `reads` (by command) through `x` and keeps it
/// (JobExchange::keep); a failure ends the reads and is put in `r`, as
/// `policy` says for a fatal link error.
void ReadInto(const JobExchange& x, FatalPolicy policy, const std::vector<int>& reads,
              PresentRead& r);

/// Reads again those of `reads` whose reply the caller keeps is older than
/// its own last write of their part (JobExchange::stale), and keeps them:
/// what a write job's ReadStale does, for a backup made without one (the
/// plant page's, before an erase or a plant-file upload).
PresentRead ReadStaleReplies(const JobExchange& x, FatalPolicy policy,
                             const std::vector<int>& reads);

class WriteJob {
 public:
  using ProgressFn = std::function<void(const RunProgress&)>;

  WriteJob(ApplySequence sequence, JobExchange exchange, FatalPolicy policy);
  WriteJob(const WriteJob&) = delete;
  WriteJob& operator=(const WriteJob&) = delete;

  /// Reads commands 11, 21, 13 (and 36 with `modbus`), and 19 when it is
  /// stale: the gateway as it is now, for a restore's preview. Each is kept
  /// (JobExchange::keep).
  PresentRead ReadPresent(bool modbus);
  /// Reads again those of `reads` (by command) whose reply the caller keeps
  /// is older than its own last write of their part (JobExchange::stale),
  /// and keeps them: a preview and its backup describe the gateway as it is
  /// at the moment of the write. Nothing is read when none is stale.
  PresentRead ReadStale(const std::vector<int>& reads);
  /// Makes the backup of the gateway (BackupGateway); the job records its
  /// messages in it from then on. Kind::kNone when it was made.
  BackupFailure MakeBackup(const BackupSource& source);
  /// Takes a backup made elsewhere (or none: the write goes without).
  void set_backup(std::optional<Backup> backup) { backup_ = std::move(backup); }
  /// Sends the steps up to the restart, then the read-back when `readback`.
  RunEnd Write(std::optional<ReadBackRequest> readback, const ProgressFn& progress = {});
  /// Sends the rest of the sequence (the restart, when it has one).
  RunEnd Restart(const ProgressFn& progress = {});
  /// Writes the read-back into the backup folder (readback.json), when the
  /// job has one. False with the reason in `err` when it cannot.
  bool KeepReadBack(const ReadBackResult& result, std::string* err);
  /// Where the job's steps ended so far: what every record of it tells.
  PlanOutcome outcome() const;
  /// Appends the outcome to the backup's sent.jsonl as its last line
  /// ({"outcome": OutcomeJson}), when the job has a backup. Called once,
  /// when the job ends.
  bool KeepOutcome(std::string* err);

  /// Ends the run after the exchange under way; no further step is sent.
  /// Any thread.
  void Stop() { stop_ = true; }
  bool stop_requested() const { return stop_; }

  /// Each phase above sets the state it runs in, when it starts; the one
  /// who drives the job sets the others (kPreview, kReadBack, kEnded). A
  /// phase never moves the state when it ends, so that a driver on another
  /// thread sees it change only where it changes it or starts a phase.
  JobState state() const { return state_; }
  void set_state(JobState state) { state_ = state; }

  const ApplySequence& sequence() const { return sequence_; }
  const JobExchange& exchange() const { return exchange_; }
  FatalPolicy policy() const { return policy_; }
  Backup* backup() { return backup_ ? &*backup_ : nullptr; }
  const Backup* backup() const { return backup_ ? &*backup_ : nullptr; }
  /// Every message sent so far, in order, and the first step not sent.
  const std::vector<std::string>& sent() const { return sent_; }
  std::size_t next() const { return next_; }

 private:
  /// Sends steps [first, last), then the read-back when `readback`.
  RunEnd Run(std::size_t first, std::size_t last, const std::optional<ReadBackRequest>& readback,
             const ProgressFn& progress);
  /// Sends one step; false with `end` filled when the run ends there.
  bool Send(std::size_t index, RunEnd& end, const ProgressFn& progress);
  RunReadBack ReadBack(const ReadBackRequest& request);
  std::string ReasonOf(const std::exception& e) const;
  /// Reads each of `reads` into `r` and keeps it; a failure is put in `r`.
  void ReadEach(const std::vector<int>& reads, PresentRead& r);

  const ApplySequence sequence_;
  const JobExchange exchange_;
  const FatalPolicy policy_;
  std::atomic<JobState> state_{JobState::kPreview};
  std::optional<Backup> backup_;
  std::vector<std::string> sent_;
  std::size_t next_ = 0;
  std::optional<std::size_t> unaccepted_;
  StepFailure failure_ = StepFailure::kNone;
  std::atomic<bool> stop_{false};
};

}  // namespace nivar
