#pragma once
/// After a write, what the gateway reports of what was written, compared
/// field by field: the controller list (command 11), the network settings
/// (21) and the Modbus settings (36, where present).

#include <optional>
#include <string>
#include <vector>

#include "apply/gateway_state.h"
#include "protocol/wire.h"

namespace nivar {

struct ReadBackResult {
  /// Each field whose read-back value differs from what was written
  /// (before: written, after: read).
  std::vector<FieldChange> differences;
  /// What could not be compared, and why, in words for the installer ("The
  /// network settings could not be read back: the reply was not readable.").
  std::vector<std::string> notes;
  /// What was written but is not in force yet, in words for the installer
  /// (network settings before the restart). Not a difference.
  std::vector<std::string> pending;
  /// The fields of those settings (before: sent, after: what the gateway
  /// still reports).
  std::vector<FieldChange> pending_fields;

  bool as_written() const { return differences.empty() && notes.empty(); }
};

/// Compares the messages written (`written`, as sent, in order) with the
/// replies read afterwards. A reply that is absent (nullopt: not read, for
/// instance at an old address after an address change) or unreadable adds a
/// note instead of differences. With `network_before` (the command-21 "arg"
/// read before the write), network settings the gateway still reports as
/// they were are pending until its restart, not differences. Replies are
/// outside input: any text is handled without throwing.
ReadBackResult CompareReadBack(const std::vector<Json>& written,
                               const std::optional<std::string>& cmd11_reply,
                               const std::optional<std::string>& cmd21_reply,
                               const std::optional<std::string>& cmd36_reply,
                               const Json* network_before = nullptr);

/// The read-back as the backup folder keeps it (readback.json):
/// {"as_written":..,"differences":[{"page","field","written","read"}],
/// "notes":[..]}.
std::string ReadBackJson(const ReadBackResult& result);

}  // namespace nivar
