#pragma once
/// What a backup folder keeps of a connection's start-up reads, the same
/// for the wizard and for nivarctl. The backup itself is made by the write
/// job's BackupGateway (write/gateway_backup.h).

#include "protocol/reply_texts.h"

namespace nivar {

struct DeviceSnapshot;

/// The snapshot's start-up replies (10, 19, 11, 21, 13, 26, and 30 when it
/// was read), those read again since (ReplyFreshness::Kept) over them, and
/// `extra` (command 36, or replies read afresh) over those.
ReplyTexts StartupReplies(const DeviceSnapshot& snap, const ReplyTexts& extra);

}  // namespace nivar
