/*
 * Carries one write through its phases over a JobExchange. Write and Restart are both Run over a
 * range of the sequence: Write goes up to restart_index(), and Restart goes on from where the last
 * run ended, so it has to follow it. Run passes each step to Send, turns whatever ends it into a
 * RunEnd, and copies the position into next_, unaccepted_ and failure_. From these outcome()
 * derives what KeepReadBack and KeepOutcome record. sent_ grows over all runs and is what the
 * read-back is compared with.
 */
#include "write/write_job.h"

#include <algorithm>
#include <cstdint>

#include "protocol/fatal.h"
#include "protocol/json_reader.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

constexpr std::int64_t kRefused = -1;

/// The request of a read a preview rests on.
std::string_view ReadMessageOf(int cmd) {
  // Command 36 shares the default with every command not listed, so a new read needs a case here
  // and in ReadNameOf, or the Modbus settings are requested in its place.
  switch (cmd) {
    case 11:
      return kCmd11;
    case 13:
      return kCmd13;
    case 19:
      return kCmd19;
    case 21:
      return kCmd21;
    default:
      return kCmd36;
  }
}

const char* ReadNameOf(int cmd) {
  switch (cmd) {
    case 11:
      return "the controller list";
    case 13:
      return "the clock";
    case 19:
      return "the plant information";
    case 21:
      return "the network settings";
    default:
      return "the Modbus settings";
  }
}

}  // namespace

std::vector<int> PreviewReads(bool modbus) {
  std::vector<int> reads = {19, 11, 21, 13};
  if (modbus) reads.push_back(36);
  return reads;
}

std::string ReadAgainCaption(const std::vector<int>& reads) {
  std::string out = "Reading the gateway again: ";
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (i > 0) out += ", ";
    out += ReadNameOf(reads[i]);
  }
  return out;
}

void ReadInto(const JobExchange& x, FatalPolicy policy, const std::vector<int>& reads,
              PresentRead& r) {
  const auto reason = [&x](const std::exception& e) {
    return x.reason ? x.reason(e) : std::string(e.what());
  };
  try {
    for (int cmd : reads) {
      std::string reply;
      if (cmd == 11 && x.read_controller_list) {
        reply = x.read_controller_list();
      } else {
        reply = x.send(ReadMessageOf(cmd));
      }
      // Kept before the next line moves the text away, and before the next read: if that one
      // throws, the replies already taken stay with the caller and in r.
      if (x.keep) x.keep(cmd, reply);
      r.replies[cmd] = std::move(reply);
    }
  } catch (const FatalError& e) {
    if (policy == FatalPolicy::kEndsJob) {
      r.closing = true;
    } else {
      r.why = reason(e);
    }
  } catch (const std::exception& e) {
    r.why = reason(e);
  } catch (...) {
    // Under kFailure there is no what() to put in r.why, so the exception goes on to the caller.
    if (policy != FatalPolicy::kEndsJob) throw;
    r.closing = true;
  }
}

PresentRead ReadStaleReplies(const JobExchange& x, FatalPolicy policy,
                             const std::vector<int>& reads) {
  PresentRead r;
  if (x.stale) ReadInto(x, policy, x.stale(reads), r);
  return r;
}

WriteJob::WriteJob(ApplySequence sequence, JobExchange exchange, FatalPolicy policy)
    : sequence_(std::move(sequence)), exchange_(std::move(exchange)), policy_(policy) {}

std::string WriteJob::ReasonOf(const std::exception& e) const {
  return exchange_.reason ? exchange_.reason(e) : std::string(e.what());
}

PresentRead WriteJob::ReadPresent(bool modbus) {
  state_ = JobState::kReadingGateway;
  PresentRead r;
  std::vector<int> reads = {11, 21, 13};
  if (modbus) reads.push_back(36);
  if (exchange_.stale) {
    // Only 19 is asked about, because the other commands are read here whether stale or not.
    for (int cmd : exchange_.stale({19})) reads.push_back(cmd);
  }
  ReadEach(reads, r);
  return r;
}

PresentRead WriteJob::ReadStale(const std::vector<int>& reads) {
  state_ = JobState::kReadingGateway;
  return ReadStaleReplies(exchange_, policy_, reads);
}

void WriteJob::ReadEach(const std::vector<int>& reads, PresentRead& r) {
  ReadInto(exchange_, policy_, reads, r);
}

BackupFailure WriteJob::MakeBackup(const BackupSource& source) {
  state_ = JobState::kBackingUp;
  BackupFailure failure;
  // A failed attempt also clears a backup set earlier, so after this call backup_ holds a value
  // exactly when failure.kind is kNone.
  backup_ = BackupGateway(exchange_, policy_, source, &failure);
  return failure;
}

RunEnd WriteJob::Write(std::optional<ReadBackRequest> readback, const ProgressFn& progress) {
  state_ = JobState::kWriting;
  return Run(0, sequence_.restart_index(), readback, progress);
}

RunEnd WriteJob::Restart(const ProgressFn& progress) {
  state_ = JobState::kRestarting;
  // Starts at next_, not at restart_index(): after a run that ended at step 4 of 10 this would
  // send steps 4 to 9, not the restart alone.
  return Run(next_, sequence_.steps.size(), std::nullopt, progress);
}

bool WriteJob::KeepReadBack(const ReadBackResult& result, std::string* err) {
  if (!backup_) return true;
  // Goes through text and back to a Json so that the outcome can be added as one more member. The
  // dump replaces bytes that are not valid UTF-8, where the default would throw.
  Json doc = Json::parse(ReadBackJson(result));
  doc["outcome"] = OutcomeJson(sequence_, outcome());
  return backup_->Put("readback.json",
                      doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", err);
}

PlanOutcome WriteJob::outcome() const {
  PlanOutcome o;
  // unaccepted_ goes before next_, which may already lie past it: with the step at index 3
  // refused, next_ is 4 but only steps 0 to 2, three of them, were accepted.
  o.accepted = unaccepted_.value_or(next_);
  o.failure = unaccepted_ ? failure_ : StepFailure::kNone;
  return o;
}

bool WriteJob::KeepOutcome(std::string* err) {
  if (!backup_) return true;
  const Json line = {{"outcome", OutcomeJson(sequence_, outcome())}};
  // An indent of -1 puts the whole document on one line, as a line-by-line file needs.
  return backup_->AppendSent(line.dump(-1, ' ', false, Json::error_handler_t::replace), err);
}

RunEnd WriteJob::Run(std::size_t first, std::size_t last,
                     const std::optional<ReadBackRequest>& readback, const ProgressFn& progress) {
  RunEnd end;
  end.next = first;
  // Keeps every index inside the sequence. When first is already at last, nothing is sent and the
  // run ends as kDone.
  last = std::min(last, sequence_.steps.size());
  bool in_step = false;  // a step's exchange under way: its failure leaves it unanswered
  try {
    for (std::size_t i = first; i < last; ++i) {
      // Asked only between steps, so an exchange under way is finished and its reply judged before
      // the run ends.
      if (stop_) {
        end.how = RunEnd::How::kStopped;
        break;
      }
      in_step = true;
      if (!Send(i, end, progress)) break;
      in_step = false;
      end.next = i + 1;
    }
    // Still kDone means that no step was refused or unreadable and no stop was seen. A stop during
    // the last step is caught just below: the steps all count as sent, but the read-back is left
    // out.
    if (end.how == RunEnd::How::kDone && readback) {
      if (stop_) {
        end.how = RunEnd::How::kStopped;
      } else {
        if (progress) {
          RunProgress p;
          p.step = last;
          p.reading_back = true;
          progress(p);
        }
        end.readback = ReadBack(*readback);
      }
    }
  } catch (const FatalError& e) {
    // Under kEndsJob the link has raised the application's fatal error; its
    // close is under way and says why.
    if (policy_ == FatalPolicy::kEndsJob) {
      end.how = RunEnd::How::kClosing;
    } else {
      end.how = RunEnd::How::kFailed;
      end.detail = ReasonOf(e);
    }
  } catch (const std::exception& e) {
    end.how =
        exchange_.closing && exchange_.closing() ? RunEnd::How::kClosing : RunEnd::How::kFailed;
    // The reason is filled in for a close as well.
    end.detail = ReasonOf(e);
  } catch (...) {
    if (policy_ != FatalPolicy::kEndsJob) throw;
    end.how = RunEnd::How::kClosing;  // the application's own close
  }
  // A throw while step 5 is being sent leaves end.next at 5, so 5 becomes the unaccepted step.
  // When Send returned false, in_step is still true, but Send has set the index itself and it is
  // kept. A throw from the read-back finds in_step false and blames no step.
  if (in_step && !end.unaccepted) end.unaccepted = end.next;
  if (end.unaccepted) {
    unaccepted_ = end.unaccepted;
    failure_ = end.how == RunEnd::How::kRefused      ? StepFailure::kRefused
               : end.how == RunEnd::How::kUnreadable ? StepFailure::kUnreadable
                                                     : StepFailure::kUnanswered;
  }
  next_ = end.next;
  return end;
}

bool WriteJob::Send(std::size_t index, RunEnd& end, const ProgressFn& progress) {
  const ApplyStep& step = sequence_.steps[index];
  if (progress) {
    RunProgress p;
    p.step = index;
    p.controllers = sequence_.controllers();
    if (step.kind == StepKind::kController) {
      // Counts the controller steps up to and including this one: in a sequence of controller,
      // other, controller, index 2 gives 2.
      for (std::size_t i = 0; i <= index; ++i)
        p.controller += sequence_.steps[i].kind == StepKind::kController;
    }
    progress(p);
  }

  // Built only now, so that a step that carries the time gets the moment of sending.
  const std::string message = sequence_.Message(step, exchange_.now());
  // Recorded before it goes: a message the gateway may have taken is in the
  // backup even when its exchange then fails.
  if (backup_) {
    std::string err;
    if (!backup_->AppendSent(message, &err)) end.record_errors.push_back(err);
  }
  const std::string reply = exchange_.send(message);
  // Reached only when the exchange returned: a message whose exchange threw is in the backup but
  // not in sent_, so the read-back does not expect its values.
  end.sent.push_back(message);
  sent_.push_back(message);

  const char* refused = RefusalOf(step.kind);
  // No refusal text means the reply is not judged: the step counts as accepted once any reply has
  // come.
  if (refused == nullptr) return true;
  std::string err;
  const auto response = ReadResponse(reply, &err);
  if (!response) {
    end.how = RunEnd::How::kUnreadable;
    end.detail = err;
    // The message went out and was answered, so next moves past this step while unaccepted still
    // points at it.
    end.next = index + 1;
    end.unaccepted = index;
    return false;
  }
  if (*response == kRefused) {
    end.how = RunEnd::How::kRefused;
    end.detail = refused;
    end.next = index + 1;
    end.unaccepted = index;
    return false;
  }
  return true;
}

RunReadBack WriteJob::ReadBack(const ReadBackRequest& request) {
  RunReadBack rb;
  if (request.skipped) {
    rb.result.notes.push_back(*request.skipped);
    return rb;
  }
  const auto read_list = [this] {
    return exchange_.read_controller_list ? exchange_.read_controller_list()
                                          : exchange_.send(kCmd11);
  };
  // The reads stand alone: one that fails leaves its reply empty and the next is still tried.
  // Under kEndsJob a fatal link error passes through to the handlers in Run.
  rb.cmd11 = Exchange(exchange_, policy_, read_list);
  rb.cmd21 = Exchange(exchange_, policy_, [this] { return exchange_.send(kCmd21); });
  if (request.modbus)
    rb.cmd36 = Exchange(exchange_, policy_, [this] { return exchange_.send(kCmd36); });

  // Every message of the write so far, earlier runs' included.
  const std::vector<Json> written = ParseEach(sent_);
  // Anything but an object for the earlier network settings, null included, is passed as no
  // settings at all.
  rb.result =
      CompareReadBack(written, rb.cmd11, rb.cmd21, rb.cmd36,
                      request.network_before.is_object() ? &request.network_before : nullptr);
  return rb;
}

}  // namespace nivar
