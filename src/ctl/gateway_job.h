#pragma once
/// A gateway of nivarctl's as the write job sees it: its exchanges, clock
/// and reasons, a fatal link error counted as a failure like another (the
/// terminal has no close to wait for), and the backup before a write in
/// nivarctl's words.

#include <filesystem>
#include <optional>
#include <string>

#include "record/backup.h"
#include "write/job_exchange.h"

namespace nivar::ctl {

class Gateway;

/// What nivarctl makes of a fatal link error: the step's failure, with
/// Gateway::Reason's words.
inline constexpr FatalPolicy kCtlFatalPolicy = FatalPolicy::kFailure;

/// `gw`'s exchanges for the write job; `gw` must outlive what uses it.
JobExchange JobExchangeOf(Gateway& gw);

/// The backup folder of `gw` in `root` (BackupGateway): the snapshot's
/// start-up replies with `extra` (command 36, or the replies read afresh
/// before a restore) over them. nullopt with the reason in `err`.
std::optional<Backup> MakeGatewayBackup(Gateway& gw, const ReplyTexts& extra,
                                        const std::filesystem::path& root, std::string* err);

}  // namespace nivar::ctl
