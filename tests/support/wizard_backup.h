#pragma once
// A backup folder of a simulated gateway as the wizard makes one before a
// write: each reply of the initial reads as the gateway sent it, the plant
// file of command 35 decoded, published by Backup::Create (which masks the
// secrets).

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "protocol/codec.h"
#include "protocol/protocol.h"
#include "record/backup.h"
#include "sim/gateway_model.h"
#include "support/startup_replies.h"

namespace nivar::testing {

inline std::string PlantFileOf(sim::GatewayModel& gateway) {
  const auto arg = ReadArg(gateway.Handle(kCmd35));
  if (!arg) return "";
  const auto bytes = Base64Decode(arg->value("plant_file", ""));
  return bytes ? std::string(bytes->begin(), bytes->end()) : "";
}

/// The backup folder, made in `root` at `now`; empty (with a failure) when
/// it cannot be written.
inline std::filesystem::path WizardBackup(sim::GatewayModel& gateway,
                                          const std::filesystem::path& root, std::time_t now) {
  const Json plant = ReadArg(gateway.Handle(kCmd19)).value_or(Json::object());
  BackupIdentity identity;
  identity.plant_name = plant.value("plant_name", "");
  identity.serial_code = plant.value("plant_part_num", "");
  identity.link = "usb";
  identity.address = "/dev/ttyACM0";
  std::string err;
  auto backup = Backup::Create(root, identity, StartupReplies(gateway, kBackupReads),
                               PlantFileOf(gateway), now, &err);
  EXPECT_TRUE(backup) << err;
  return backup ? backup->folder() : std::filesystem::path();
}

}  // namespace nivar::testing
