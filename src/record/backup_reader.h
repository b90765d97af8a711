#pragma once
/// The checks ReadBackup makes on each file's text, apart from the files, so
/// that they can be tried on any bytes (fuzz/record_fuzz.cc) and told apart
/// in tests.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "record/backup.h"

namespace nivar {

/// No file of a backup is larger; anything bigger is not one of ours.
inline constexpr std::size_t kMaxBackupFileBytes = std::size_t{16} << 20;

/// The manifest's format this wizard writes and reads.
inline constexpr int kBackupFormat = 1;

/// Entries a backup's folder (or its startup/ folder) may hold; a backup
/// has about a dozen, and looking through more is time lost on a folder
/// that is not one.
inline constexpr std::size_t kMaxBackupEntries = 1000;

/// Controllers a backup's list may hold: as many as the network link takes
/// from a gateway.
inline constexpr std::int64_t kMaxBackupControllers = 4096;

/// Reads manifest.json into `out`'s identity and creation time. False with
/// what is wrong, in words, in `err`.
bool ParseManifest(std::string_view text, BackupContents* out, std::string* err);

/// Whether `text` reads as the reply to `cmd` the start-up reads keep, as
/// the wizard reads the gateway's own reply on the link: for 11 every
/// message through JsonDecodeChunk, as many as the first one's "chunk_num"
/// announces, in their "chunk_index" order and with nothing after the last;
/// for 36 one JSON object whose "arg", when it has one (a gateway without
/// Modbus answers without), is an object; for the others one JSON object,
/// whose settings their readers check (StateFromReplies for 21 and 13).
bool CheckStartupReply(int cmd, std::string_view text, std::string* err);

/// sent.jsonl's messages, one per line, blank lines left out.
std::vector<std::string> SplitSent(std::string_view text);

}  // namespace nivar
