/*
 * Turns the gateway's present plant file into a backup folder on disk. The reply to command 35
 * goes through PlantFileOf to Backup::Create together with the source's identity and start-up
 * replies; a stage that fails sets the kind of failure and the later ones do not run. IdentityOf
 * only assembles a value from two replies and uses no link.
 */
#include "write/gateway_backup.h"

#include <utility>

#include "nivar_version.h"
#include "protocol/codec.h"
#include "protocol/json_members.h"
#include "protocol/protocol.h"

namespace nivar {

std::optional<Backup> BackupGateway(const JobExchange& x, FatalPolicy policy,
                                    const BackupSource& source, BackupFailure* failure) {
  *failure = {};
  // Filled by the exchange or by the decoding, whichever fails, so the one check on plant_file
  // reports both.
  std::string why;
  std::optional<std::string> reply;
  try {
    reply = Exchange(
        x, policy, [&] { return x.send(kCmd35); }, &why);
  } catch (...) {
    // Only a close under way comes through (FatalPolicy::kEndsJob).
    if (policy != FatalPolicy::kEndsJob) throw;
    failure->kind = BackupFailure::Kind::kClosing;
    return std::nullopt;
  }
  std::optional<std::string> plant_file;
  if (reply) plant_file = PlantFileOf(*reply, &why);
  if (!plant_file) {
    failure->kind = BackupFailure::Kind::kPlantFile;
    failure->why = why;
    return std::nullopt;
  }
  std::string err;
  auto backup =
      Backup::Create(source.root, source.identity, source.startup, *plant_file, x.now(), &err);
  if (!backup) {
    failure->kind = BackupFailure::Kind::kFolder;
    failure->why = err;
  }
  return backup;
}

BackupIdentity IdentityOf(const Json& jcmd19, const Json& jcmd21, std::string link,
                          std::string address) {
  BackupIdentity identity;
  identity.plant_name = TextOrEmpty(jcmd19, "plant_name");
  identity.serial_code = TextOrEmpty(jcmd19, "plant_part_num");
  identity.mac = TextOrEmpty(jcmd21, "wlan_bssid");
  identity.link = std::move(link);
  identity.address = std::move(address);
  identity.version = std::string(kVersion);
  return identity;
}

std::optional<std::string> PlantFileOf(const std::string& reply, std::string* err) {
  std::string why;
  const auto arg = ReadArg(reply, &why);
  // Without an arg the iterator is a bare default; the test below checks arg first, so it is
  // neither compared nor dereferenced.
  const auto it = arg ? arg->find("plant_file") : Json::const_iterator{};
  if (!arg || it == arg->end() || !it->is_string()) {
    *err = why.empty() ? "the reply holds none" : why;
    return std::nullopt;
  }
  const auto bytes = Base64Decode(it->get_ref<const std::string&>());
  if (!bytes) {
    *err = "it is not valid Base64";
    return std::nullopt;
  }
  // The decoded bytes are kept as they are, zeros included, since the string takes its length from
  // the range.
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace nivar
