/*
 * Sends a range of an apply plan's steps to the gateway on a thread that the constructor starts,
 * and reports through two callbacks. Run() walks the range with Send(), which fills the RunEnd
 * when a reply ends the run early; ReadBack() follows only if the loop got through without that.
 * Exceptions from the exchanges end up in the same RunEnd, so the done callback gets its result on
 * those paths too. Other threads reach a run under way through the stop flag alone.
 */
#include "pages/apply_run.h"

#include <exception>
#include <utility>

#include "pages/host.h"
#include "protocol/fatal.h"
#include "protocol/protocol.h"
#include "record/backup.h"
#include "tk/ui.h"

namespace nivar {

namespace {

constexpr std::int64_t kRefused = -1;

/// One read of the read-back; nullopt when the exchange failed outright (a
/// network read), which the comparison then notes. The end of the
/// application goes on through.
template <typename Fn>
std::optional<std::string> ReadQuietly(Fn&& read) {
  try {
    return read();
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

ApplyRun::ApplyRun(PageHost& host, const ApplyPlan& plan, std::size_t first, std::size_t last,
                   std::optional<ReadBackRequest> readback, Backup* backup, ProgressFn progress,
                   DoneFn done)
    : host_(host),
      plan_(plan),
      first_(first),
      last_(last < plan.steps.size() ? last : plan.steps.size()),
      readback_(std::move(readback)),
      backup_(backup),
      progress_(std::move(progress)),
      done_(std::move(done)),
      thread_([this] { Run(); }) {}

ApplyRun::~ApplyRun() {
  // The join waits for done_ as well, so the object must not be destroyed from inside a callback
  // on the run's own thread.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ApplyRun::Run() {
  RunEnd end;
  // Stands when the range is empty or the first exchange throws.
  end.next = first_;
  try {
    for (std::size_t i = first_; i < last_; ++i) {
      if (stop_) {
        end.how = RunEnd::How::kStopped;
        break;
      }
      if (!Send(i, end)) break;
      // Skipped when Send() throws, so next still names the failed step even though its message is
      // already in the backup.
      end.next = i + 1;
    }
    if (end.how == RunEnd::How::kDone && readback_) {
      // The loop looks at the flag only before a step, so a stop during the last step is seen
      // here. Without a read-back to skip, such a run still ends as kDone.
      if (stop_) {
        end.how = RunEnd::How::kStopped;
      } else {
        RunProgress p;
        p.step = last_;
        p.reading_back = true;
        progress_(p);
        end.readback = ReadBack(*readback_, end.sent);
      }
    }
  } catch (const tk::Closing&) {
    end.how = RunEnd::How::kClosing;
  } catch (const FatalError&) {
    // The link has raised the application's fatal error; its close is under
    // way and says why.
    end.how = RunEnd::How::kClosing;
  } catch (const std::exception& e) {
    // An exchange cut short because the application is closing is not reported as a failure.
    end.how = host_.closing() ? RunEnd::How::kClosing : RunEnd::How::kFailed;
    end.detail = e.what();
  }
  done_(std::move(end));
}

bool ApplyRun::Send(std::size_t index, RunEnd& end) {
  const ApplyStep& step = plan_.steps[index];
  RunProgress p;
  p.step = index;
  p.controllers = plan_.controllers();
  if (step.kind == StepKind::kController) {
    // Counts controller steps up to and including this one: with one other step followed by two
    // controller steps, index 2 gives controller 2.
    for (std::size_t i = 0; i <= index; ++i)
      p.controller += plan_.steps[i].kind == StepKind::kController;
  }
  progress_(p);

  const std::string message = plan_.Message(step, host_.Now());
  // Recorded before it goes: a message the gateway may have taken is in the
  // backup even when its exchange then fails.
  if (backup_) {
    std::string err;
    if (!backup_->AppendSent(message, &err)) end.record_errors.push_back(err);
  }
  const std::string reply = host_.WriteCmd(message);
  end.sent.push_back(message);

  const char* refused = RefusalOf(step.kind);
  // For a step kind without a refusal text the reply is not examined at all.
  if (refused == nullptr) return true;
  std::string err;
  const auto response = ReadResponse(reply, &err);
  if (!response) {
    end.how = RunEnd::How::kUnreadable;
    end.detail = err;
    // The refused or unreadable step did go out, so the first unsent one is the next.
    end.next = index + 1;
    return false;
  }
  if (*response == kRefused) {
    end.how = RunEnd::How::kRefused;
    end.detail = refused;
    end.next = index + 1;
    return false;
  }
  return true;
}

RunReadBack ApplyRun::ReadBack(const ReadBackRequest& request,
                               const std::vector<std::string>& sent) {
  RunReadBack rb;
  if (request.skipped) {
    rb.result.notes.push_back(*request.skipped);
    return rb;
  }
  rb.cmd11 = ReadQuietly([&] { return host_.ReadControllerList(); });
  rb.cmd21 = ReadQuietly([&] { return host_.WriteCmd(kCmd21); });
  if (request.modbus) rb.cmd36 = ReadQuietly([&] { return host_.WriteCmd(kCmd36); });

  std::vector<Json> written;
  // Earlier messages go first, keeping the order in which the gateway got them.
  for (const auto* list : {&request.written_before, &sent}) {
    for (const std::string& m : *list) {
      Json j = Json::parse(m, nullptr, false);
      if (!j.is_discarded()) written.push_back(std::move(j));
    }
  }
  rb.result =
      CompareReadBack(written, rb.cmd11, rb.cmd21, rb.cmd36,
                      request.network_before.is_object() ? &request.network_before : nullptr);
  return rb;
}

}  // namespace nivar
