/*
 * Reads the plant file first and creates the folder last, so a gateway that fails the read leaves
 * no folder behind; the other replies come from the snapshot it already holds.
 */
#include "ctl/gateway_backup.h"

#include <exception>

#include "ctl/gateway.h"
#include "link/snapshot_backup.h"
#include "protocol/protocol.h"

namespace nivar::ctl {

std::optional<Backup> BackupGateway(Gateway& gw, const ReplyTexts& extra,
                                    const std::filesystem::path& root, std::string* err) {
  std::string reply;
  try {
    reply = gw.WriteCmd(kCmd35);
  } catch (const std::exception& e) {
    *err = "its plant file could not be read: " + gw.Reason(e);
    return std::nullopt;
  }
  std::string why;
  const auto plant_file = PlantFileOf(reply, &why);
  // A reply that arrived may still hold no plant file; the reason is then the parser's `why`,
  // since no exception was thrown for Reason to explain.
  if (!plant_file) {
    *err = "its plant file could not be read: " + why;
    return std::nullopt;
  }

  const BackupIdentity identity = IdentityOf(gw.snap(), gw.usb() ? "usb" : "network", gw.address());
  const ReplyTexts startup = StartupReplies(gw.snap(), extra);
  return Backup::Create(root, identity, startup, *plant_file, gw.Now(), err);
}

}  // namespace nivar::ctl
