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

/// Reads manifest.json into `out`'s identity and creation time. False with
/// what is wrong, in words, in `err`.
bool ParseManifest(std::string_view text, BackupContents* out, std::string* err);

/// Whether `text` reads as the reply to `cmd` the start-up reads keep: the
/// controller list for 11, one JSON object for the others.
bool CheckStartupReply(int cmd, std::string_view text, std::string* err);

/// sent.jsonl's messages, one per line, blank lines left out.
std::vector<std::string> SplitSent(std::string_view text);

}  // namespace nivar
