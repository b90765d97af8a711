/*
 * Sends a range of a plan's steps to one gateway, then asks the gateway for its settings and
 * compares them with what was sent. SendSteps stops at the first failed exchange, unreadable reply
 * or refusal, and its result tells how far it got; ReadBack takes the messages collected there. In
 * ReadBack a failed query only leaves its value empty, so the queries after it still run.
 */
#include "ctl/write_sequence.h"

#include <cstdint>
#include <exception>

#include "ctl/gateway.h"
#include "protocol/fatal.h"
#include "protocol/protocol.h"
#include "record/backup.h"

namespace nivar::ctl {

namespace {

constexpr std::int64_t kRefused = -1;

template <typename Fn>
std::optional<std::string> ReadQuietly(Fn&& read) {
  try {
    return read();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

SequenceEnd SendSteps(Gateway& gw, const ApplyPlan& plan, std::size_t first, std::size_t last,
                      Backup* backup) {
  SequenceEnd end;
  end.next = first;
  last = std::min(last, plan.steps.size());
  for (std::size_t i = first; i < last; ++i) {
    const ApplyStep& step = plan.steps[i];
    const std::string message = plan.Message(step, gw.Now());
    // Recorded before it goes: a message the gateway may have taken is in
    // the backup even when its exchange then fails.
    if (backup) {
      std::string err;
      // A failed record does not stop the sending; its error is kept for the caller to report.
      if (!backup->AppendSent(message, &err)) end.record_errors.push_back(err);
    }
    std::string reply;
    try {
      reply = gw.WriteCmd(message);
    } catch (const std::exception& e) {
      end.detail = gw.Reason(e);
      return end;
    }
    // From here the step counts as sent, even if its reply is a refusal: a refusal at step 2
    // leaves `next` at 3, while an exception at step 2 leaves it at 2.
    end.sent.push_back(message);
    end.next = i + 1;
    const char* refused = RefusalOf(step.kind);
    // For a step kind without a refusal text the reply is not looked at.
    if (refused == nullptr) continue;
    std::string err;
    const auto response = ReadResponse(reply, &err);
    if (!response) {
      end.detail = "a reply could not be read (" + err + ")";
      return end;
    }
    if (*response == kRefused) {
      end.detail = std::string("the gateway refused the write: ") + refused;
      return end;
    }
  }
  end.done = true;
  return end;
}

ReadBackResult ReadBack(Gateway& gw, const std::vector<std::string>& sent, bool modbus,
                        const Json& network_before) {
  const auto cmd11 = ReadQuietly([&] { return gw.ReadControllerList(); });
  const auto cmd21 = ReadQuietly([&] { return gw.WriteCmd(kCmd21); });
  std::optional<std::string> cmd36;
  if (modbus) cmd36 = ReadQuietly([&] { return gw.WriteCmd(kCmd36); });
  std::vector<Json> written;
  for (const std::string& m : sent) {
    // Parsing with exceptions off marks a message that is not JSON as discarded, and it is then
    // left out of the comparison.
    Json j = Json::parse(m, nullptr, false);
    if (!j.is_discarded()) written.push_back(std::move(j));
  }
  return CompareReadBack(written, cmd11, cmd21, cmd36,
                         network_before.is_object() ? &network_before : nullptr);
}

}  // namespace nivar::ctl
