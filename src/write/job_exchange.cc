/*
 * Turns an exchange that throws into an empty result with a reason.
 */
#include "write/job_exchange.h"

#include "protocol/fatal.h"

namespace nivar {

namespace {

std::string ReasonOf(const JobExchange& x, const std::exception& e) {
  return x.reason ? x.reason(e) : std::string(e.what());
}

}  // namespace

std::optional<std::string> Exchange(const JobExchange& x, FatalPolicy policy,
                                    const std::function<std::string()>& read, std::string* why) {
  try {
    return read();
  } catch (const FatalError& e) {
    // FatalError is also a std::exception, so its clause must come first for the policy to be
    // asked at all.
    if (policy == FatalPolicy::kEndsJob) throw;
    if (why) *why = ReasonOf(x, e);
  } catch (const std::exception& e) {
    if (why) *why = ReasonOf(x, e);
  }
  return std::nullopt;
}

}  // namespace nivar
