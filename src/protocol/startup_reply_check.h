#pragma once
/// Whether a reply text read from outside the link (a backup folder's
/// startup/ files) is the reply the gateway's start-up read gives, checked
/// as the link checks the gateway's own reply. The backup reader and the
/// restore's sequence both read a backup's replies through it.

#include <cstdint>
#include <string>
#include <string_view>

namespace nivar {

/// Controllers a controller list may hold: as many as the network link takes
/// from a gateway.
inline constexpr std::int64_t kMaxListControllers = 4096;

/// Whether `text` reads as the reply to `cmd` the start-up reads keep, as
/// the wizard reads the gateway's own reply on the link: for 11 every
/// message through JsonDecodeChunk, as many as the first one's "chunk_num"
/// announces, in their "chunk_index" order and with nothing after the last;
/// for 36 one JSON object whose "arg", when it has one (a gateway without
/// Modbus answers without), is an object; for the others one JSON object,
/// whose settings their readers check (StateFromReplies for 21 and 13).
/// False with what is wrong, naming the file ("startup/11.json ..."), in
/// `err`.
bool CheckStartupReply(int cmd, std::string_view text, std::string* err);

}  // namespace nivar
