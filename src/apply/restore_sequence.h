#pragma once
/// Putting a backup back: the messages the apply sequence sends to write a
/// backup's settings to a gateway. They are built from the start-up replies
/// the backup kept exactly as the pages build them from the same replies
/// when the installer types nothing, so a restore writes what an untouched
/// wizard would have written to the gateway the backup was taken of.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "apply/gateway_state.h"
#include "protocol/reply_texts.h"
#include "protocol/wire.h"

namespace nivar {

struct RestoreSequence {
  /// The backup's settings, in the form the preview and the checks read.
  GatewayState backup;
  /// In sending order: command 12 per controller (list order), 37 when the
  /// backup has Modbus settings, 14 (the PC's time), 22, and 31 when it has
  /// Modbus settings.
  std::vector<Json> messages;
  /// Whether the backup has Modbus settings: the sequence then ends with
  /// the restart.
  bool modbus = false;
};

/// The sequence for a backup's start-up replies, with the clock set to `now`.
/// nullopt, with the reason in words for the installer in `err`, when a
/// reply it needs (11, 21, 13) is missing, when any reply fails the checks
/// the reader makes (CheckStartupReply: a controller list cut off, ...),
/// or when the network or Modbus settings are not of the form the IP
/// address and Modbus pages need to send them back (a DHCP setting that is
/// neither on nor off, a static address that is none, a Modbus setting that
/// is no whole number or outside what the page accepts): the pages would
/// send something else in their place.
std::optional<RestoreSequence> MakeRestoreSequence(const ReplyTexts& startup, std::time_t now,
                                                   std::string* err);

/// Command 14 for the clock settings of a command-13 "arg" and the PC's time
/// `now`, as the date page builds it. The sequence builds it again when its
/// turn comes, so that the gateway gets the time of sending.
Json ClockMessageOf(const Json& clock, std::time_t now);

}  // namespace nivar
