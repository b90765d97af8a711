#pragma once
/// --json for diff and restore: what the sub-command would print for a
/// reader is gathered instead and printed as one JSON object on standard
/// output, so that a script reads one document whatever happened. The
/// failure lines still go to standard error as well.
///
/// Every JSON output of nivarctl names where a gateway is with one member,
/// kWhereMember: the serial device for USB, the address on the network.

#include <sstream>
#include <string>

#include "ctl/run.h"
#include "protocol/wire.h"

namespace nivar::ctl {

inline constexpr const char* kWhereMember = "where";

class JsonOutput {
 public:
  /// With `on` false, io() is `real` itself and Print does nothing.
  JsonOutput(Io& real, bool on);

  /// The surroundings the sub-command runs with.
  Io& io() { return on_ ? inner_ : real_; }
  /// Members added beside the lines ("backup": the folder made before a
  /// write).
  Json& members() { return members_; }

  /// Prints {"where": ..., "ok": ..., "lines": [...], "errors": [...], and
  /// the members} on the real output, and the errors on the real error
  /// stream.
  void Print(const std::string& where, int status);

 private:
  Io& real_;
  const bool on_;
  std::ostringstream out_, err_;
  Io inner_;
  Json members_ = Json::object();
};

}  // namespace nivar::ctl
