#pragma once
/// A backup folder turned into the simulator's state, so that the wizard can
/// be run at the desk against "that gateway": the replies the backup kept of
/// the initial reads (identity 10 and 19, controllers 11, network 21, clock
/// 13, cloud 26, internet status 30, Modbus 36) become what the simulated
/// gateway reports, and its plant file says where a controller with a
/// custom assignment really is.
///
/// The folder is outside input that ReadBackup has only checked for shape;
/// every reply is read again here and refused, with the reason, when the
/// simulator could not hold it. What a backup cannot give back is replaced
/// by a stand-in and named in the notes: the plant password is masked in
/// every backup, so the simulated gateway takes kStandInPassword instead.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/wire.h"
#include "record/backup.h"

namespace nivar::sim {

/// The plant password of a gateway started from a backup whose password is
/// masked (all of the wizard's are): the network login and the plant page
/// use it.
inline constexpr std::string_view kStandInPassword = "nivar-demo";

struct DeskGateway {
  /// The state in the form GatewayModel::FromJson takes.
  Json state;
  /// What was not taken over as the backup has it, in words for the
  /// integrator ("the plant password is masked in the backup; ...").
  std::vector<std::string> notes;
};

/// Refuses a folder that is not plainly a backup before anything in it is
/// read: a link anywhere in it (the folder included), which would let the
/// desk read a file from elsewhere, or far more entries than a backup holds.
/// False with the reason in words in `err` ("startup/19.json is a link; ...").
bool CheckBackupFolder(const std::filesystem::path& folder, std::string* err);

/// The simulator's state for `backup`. nullopt, with the reason in words in
/// `err` ("startup/21.json: ..."), when a reply is not one the simulator
/// can hold: a reply to another command than its file's, a whole number of
/// more than 64 bits (the simulator could not report it back as it stands),
/// more controllers than a list can announce. The replies 11, 21 and 13 are needed (ReadBackup
/// insists on them too); without 10, 19, 26, 30 or 36 the gateway gets plain stand-ins (no Modbus
/// without 36). The plant file is kept as it is (kKeptPlantFile): the desk gateway exports the
/// site's own.
std::optional<DeskGateway> StateFromBackup(const BackupContents& backup, std::string* err);

}  // namespace nivar::sim
