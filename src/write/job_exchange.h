#pragma once
/// What a write job exchanges through, and what it makes of a link that
/// gives up: the only view the job has of the gateway's link.

#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivar {

/// The caller's link, as the write job and the backup use it. Only `send`
/// and `now` must be set.
struct JobExchange {
  /// One message out, its reply text back; throws when the exchange fails.
  std::function<std::string(std::string_view)> send;
  /// The controller list (command 11) read afresh. Its own exchange: over
  /// USB one request line, over the network the joined run of messages.
  /// Unset: `send` of command 11.
  std::function<std::string()> read_controller_list;
  /// The PC's clock: the clock step carries the time of sending.
  std::function<std::time_t()> now;
  /// Why an exchange failed, in words; unset: the exception's what().
  std::function<std::string(const std::exception&)> reason;
  /// Whether the application is closing: a failed exchange then ends the
  /// job as closing, not as a failure. Unset: never.
  std::function<bool()> closing;
  /// Of the reads given (by command), those whose reply the caller keeps is
  /// older than its own last write of their part (the wizard's snapshot,
  /// ReplyFreshness). Unset: none is.
  std::function<std::vector<int>(const std::vector<int>&)> stale;
  /// Keeps a reply the job has read again, as the caller's from now on.
  /// Unset: not kept.
  std::function<void(int cmd, const std::string& reply)> keep;
};

/// What a fatal link error (FatalError: the USB line has given up) does to
/// a job.
enum class FatalPolicy {
  /// The wizard: the application's close is under way and says why; the job
  /// ends as closing, read-back included. So does anything thrown that is
  /// not a std::exception (the wizard's own close).
  kEndsJob,
  /// nivarctl: a failure like any other; a step ends the job with its
  /// reason, a read of the read-back leaves a note and the job goes on.
  kFailure,
};

/// One exchange whose failure is an expected outcome: the reply, or nullopt
/// with the reason in `why`. Under kEndsJob a fatal link error (and anything
/// not a std::exception) is let through, for the job to end as closing.
std::optional<std::string> Exchange(const JobExchange& x, FatalPolicy policy,
                                    const std::function<std::string()>& read,
                                    std::string* why = nullptr);

}  // namespace nivar
