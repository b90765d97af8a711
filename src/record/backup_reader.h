#pragma once
/// The checks ReadBackup makes on each file's text, apart from the files, so
/// that they can be tried on any bytes (fuzz/record_fuzz.cc) and told apart
/// in tests.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/startup_reply_check.h"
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

/// Reads manifest.json into `out`'s identity and creation time. False with
/// what is wrong, in words, in `err`.
bool ParseManifest(std::string_view text, BackupContents* out, std::string* err);

/// sent.jsonl's messages, one per line, blank lines left out.
std::vector<std::string> SplitSent(std::string_view text);

}  // namespace nivar
