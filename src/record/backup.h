#pragma once
/// A backup folder: what a gateway held just before the wizard wrote to it,
/// and what the wizard then wrote, under
/// $XDG_DATA_HOME/nivar-wizard/backups/<plant>-<serial>-<UTC time>/:
///
///   manifest.json        who and when: format, created (UTC), plant name,
///                        serial code, MAC address, link, address, version
///   startup/<cmd>.json   each reply of the initial reads as read (10, 19,
///                        11, 21, 13, 26, and 30 and 36 when read), masked
///   plant-file.bin       the gateway's plant file (command 35), decoded, as
///                        the plant page's export stores it
///   sent.jsonl           every message of the write, in the order sent,
///                        then the write's outcome ({"outcome": ...})
///   readback.json, report.html, report.json, session-log.jsonl
///                        added after the write
///
/// The folder is published whole (FolderBuilder) before the first write
/// goes out; later files are each written atomically. Nothing in it holds a
/// secret in the clear (MaskSecrets).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/reply_texts.h"
#include "protocol/wire.h"

namespace nivar {

/// Who the backup is of.
struct BackupIdentity {
  std::string plant_name;   // Jcmd19 "plant_name"
  std::string serial_code;  // Jcmd19 "plant_part_num"
  std::string mac;          // Jcmd21 "wlan_bssid"
  std::string link;         // "usb" or "network"
  std::string address;      // the serial device or the network address
  std::string version;      // the wizard's version
};

// ReplyTexts (reply texts by command number) comes from the protocol library.

class Backup {
 public:
  /// Writes and publishes a new backup folder in `root` (normally
  /// BackupsHome()), named SafeName(plant)-SafeName(serial)-YYYYMMDDTHHMMSSZ
  /// from `now` (UTC). nullopt with the reason, in words for the installer,
  /// in `err` when it cannot be written; nothing is left behind then.
  static std::optional<Backup> Create(const std::filesystem::path& root,
                                      const BackupIdentity& identity, const ReplyTexts& startup,
                                      std::string_view plant_file, std::time_t now,
                                      std::string* err);

  const std::filesystem::path& folder() const { return folder_; }

  /// Appends one sent message (masked) to sent.jsonl, rewriting it
  /// atomically.
  bool AppendSent(std::string_view message, std::string* err);
  /// Writes (or replaces) one file of the folder atomically; `bytes` are
  /// stored as given (the caller masks what needs it).
  bool Put(const std::string& name, std::string_view bytes, std::string* err);

 private:
  explicit Backup(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
  std::string sent_;  // sent.jsonl as on disk
};

/// A backup folder read back, for "Restore backup..." (and the desk tools).
struct BackupContents {
  std::filesystem::path folder;
  BackupIdentity identity;
  std::string created;  // manifest's "created", "2026-12-15T19:14:44Z"
  ReplyTexts startup;
  std::string plant_file;
  std::vector<std::string> sent;  // the messages, without the outcome line
  Json outcome;                   // its "outcome": accepted, failed, not_sent
};

/// Reads a backup folder. The folder is outside input (the installer may
/// pick any folder): every file is size-capped (16 MiB) and checked; nullopt
/// with the reason in words for the installer when it is not a backup
/// ("no manifest.json", "startup/11.json is missing", ...).
std::optional<BackupContents> ReadBackup(const std::filesystem::path& folder, std::string* err);

}  // namespace nivar
