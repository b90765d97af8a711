#pragma once
/// What a backup folder keeps of a connection, the same for the wizard and
/// for nivarctl: the start-up replies of the snapshot as read, who the
/// gateway is, and its plant file as command 35 returns it.

#include <optional>
#include <string>

#include "record/backup.h"

namespace nivar {

struct DeviceSnapshot;

/// The snapshot's start-up replies (10, 19, 11, 21, 13, 26, and 30 when it
/// was read) with `extra` (command 36, or replies read afresh) over them.
ReplyTexts StartupReplies(const DeviceSnapshot& snap, const ReplyTexts& extra);

/// Who the backup is of: the plant, serial code and MAC address the snapshot
/// holds, how the gateway is reached (`link` "usb" or "network", its
/// `address`) and this program's version.
BackupIdentity IdentityOf(const DeviceSnapshot& snap, std::string link, std::string address);

/// The plant file in a command-35 reply: its "plant_file" decoded from
/// Base64, as the plant page's export stores it. nullopt with why in `err`
/// ("the reply holds none", "it is not valid Base64", or what is wrong with
/// the reply).
std::optional<std::string> PlantFileOf(const std::string& reply, std::string* err);

}  // namespace nivar
