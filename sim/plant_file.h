#pragma once
/// The simulated gateway's plant file: the backup that command 35 exports
/// and command 34 imports.
///
/// It is a UTF-8 JSON text (README.md shows it) holding the plant identity,
/// the gateway's device name, the cloud settings and the configuration of
/// every controller (names, serial codes, emulation, custom assignment). The
/// gateway's own serial code and vendor id, the live controller status and
/// the profiles the controllers hold are facts of the hardware and stay out
/// of it. An import applies the controllers it can match by port and address
/// and leaves the others alone.

#include <string>

#include "protocol/codec.h"
#include "protocol/wire.h"

namespace nivar::sim {

/// "auth_status" values of command 34.
inline constexpr int kAuthAccepted = 0;
inline constexpr int kAuthWrongCredentials = 1;
inline constexpr int kAuthBadFile = 2;

/// The member of the state holding, in Base64, the plant file the gateway
/// exports as it stands when it is not the simulator's own: a backup's
/// plant-file.bin, which the simulator cannot read (the file is opaque) and
/// hands back byte for byte. An accepted import (command 34) drops it.
inline constexpr char kKeptPlantFile[] = "plant_file";

/// The plant file of a gateway in the model's state form.
Bytes MakePlantFile(const Json& state);

/// What command 35 exports: the kept file, else MakePlantFile(state).
Bytes ExportPlantFile(const Json& state);

/// Imports `file` into `state` when `plant_name` and `plant_password` are the
/// ones the file was saved with. Returns the "auth_status" to answer; the
/// state changes only with kAuthAccepted.
int ApplySequencetFile(const Bytes& file, const std::string& plant_name,
                       const std::string& plant_password, Json& state);

}  // namespace nivar::sim
