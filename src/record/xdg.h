#pragma once
/// Where the wizard keeps what it writes for the installer: the XDG base
/// folders of the user who runs it.

#include <filesystem>

namespace nivar {

/// $XDG_DATA_HOME when it is set to an absolute path, else $HOME/.local/share.
/// Empty when neither can be found.
std::filesystem::path DataHome();

/// $XDG_STATE_HOME when it is set to an absolute path, else
/// $HOME/.local/state. Empty when neither can be found.
std::filesystem::path StateHome();

/// DataHome()/nivar-wizard/backups: the folder that holds one folder per
/// backup.
std::filesystem::path BackupsHome();

}  // namespace nivar
