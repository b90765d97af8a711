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

/// DataHome()/nivar-wizard/plans: where the demo keeps what the wizard wrote
/// to the simulated gateway, as backup folders to restore on site.
std::filesystem::path PlansHome();

/// StateHome()/nivar-wizard/drafts: the installer's edits not yet written to
/// a gateway, one file per gateway. State, not data: a draft matters only
/// until the next write, and a backup of the home folder need not keep it.
std::filesystem::path DraftsHome();

}  // namespace nivar
