#pragma once
/// The backup that goes before every write to a gateway, from the wizard
/// (the apply sequence, a plant-file upload, an erase) and from nivarctl
/// (backup, restore): what the gateway holds now, in a backup folder on disk
/// before the first command of the write goes out. One function for both;
/// only the words around its failures differ.

#include <filesystem>
#include <optional>
#include <string>

#include "protocol/reply_texts.h"
#include "protocol/wire.h"
#include "record/backup.h"
#include "write/job_exchange.h"

namespace nivar {

/// What the backup of a gateway is made of besides its plant file (which
/// BackupGateway reads): where it goes, who the gateway is, its start-up
/// replies (StartupReplies of the snapshot, with any read since over them).
struct BackupSource {
  std::filesystem::path root;
  BackupIdentity identity;
  ReplyTexts startup;
};

/// Why the backup before a write was not made.
struct BackupFailure {
  enum class Kind {
    kNone,
    kPlantFile,  // command 35 failed, or its reply holds no plant file
    kFolder,     // the folder could not be written
    kClosing,    // the application is closing (FatalPolicy::kEndsJob)
  };
  Kind kind = Kind::kNone;
  std::string why;  // for kPlantFile and kFolder, in words
};

/// Reads the plant file (command 35) through `x` and writes a backup folder
/// of `source` into source.root, dated x.now(). nullopt with `failure` set
/// when it cannot.
std::optional<Backup> BackupGateway(const JobExchange& x, FatalPolicy policy,
                                    const BackupSource& source, BackupFailure* failure);

/// Who the backup is of: the plant and serial code of a command-19 "arg",
/// the MAC address of a command-21 "arg", how the gateway is reached (`link`
/// "usb" or "network", its `address`) and this program's version.
BackupIdentity IdentityOf(const Json& jcmd19, const Json& jcmd21, std::string link,
                          std::string address);

/// The plant file in a command-35 reply: its "plant_file" decoded from
/// Base64, as the plant page's export stores it. nullopt with why in `err`
/// ("the reply holds none", "it is not valid Base64", or what is wrong with
/// the reply).
std::optional<std::string> PlantFileOf(const std::string& reply, std::string* err);

}  // namespace nivar
