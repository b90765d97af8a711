#pragma once
/// The backup folder of a gateway, the same the wizard writes before a
/// write: the start-up replies as read (masked by the folder writer), the
/// Modbus reply when the gateway has Modbus, and the plant file read with
/// command 35.

#include <filesystem>
#include <optional>
#include <string>

#include "record/backup.h"

namespace nivar::ctl {

class Gateway;

/// Reads the plant file and writes a backup folder of `gw` into `root`:
/// the snapshot's start-up replies with `extra` (command 36, or the
/// replies read afresh before a restore) over them. nullopt with the reason
/// in `err` when the plant file cannot be read or the folder written.
std::optional<Backup> BackupGateway(Gateway& gw, const ReplyTexts& extra,
                                    const std::filesystem::path& root, std::string* err);

}  // namespace nivar::ctl
