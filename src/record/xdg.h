#pragma once
/// Where the wizard keeps what it writes for the installer, in the folders
/// of the user who runs it.
///
/// Linux, by the XDG base folders:
///   $XDG_DATA_HOME/nivar-wizard/  (else ~/.local/share/nivar-wizard/)
///     backups/   one folder per backup, each with its report and session log
///     plans/     the demo's plans, as backup folders
///   $XDG_STATE_HOME/nivar-wizard/ (else ~/.local/state/nivar-wizard/)
///     drafts/    one file per gateway
///
/// Windows, under the user's Local AppData known folder (not roamed, and
/// private to the user by its default permissions), with the same split of
/// data from state:
///   %LOCALAPPDATA%\nivar-wizard\backups        one folder per backup, as above
///   %LOCALAPPDATA%\nivar-wizard\plans          the demo's plans
///   %LOCALAPPDATA%\nivar-wizard\state\drafts   one file per gateway

#include <filesystem>

namespace nivar {

/// Linux: $XDG_DATA_HOME when it is set to an absolute path, else
/// $HOME/.local/share. Windows: the Local AppData known folder
/// (SHGetKnownFolderPath, never the environment's guess). Empty when
/// neither can be found.
std::filesystem::path DataHome();

/// Linux: $XDG_STATE_HOME when it is set to an absolute path, else
/// $HOME/.local/state. Windows: as DataHome() (Windows has no base folder
/// for state; the wizard's own folder keeps it apart). Empty when neither
/// can be found.
std::filesystem::path StateHome();

/// The wizard's own folder of data: DataHome()/nivar-wizard.
std::filesystem::path WizardDataHome();

/// The wizard's own folder of state: Linux StateHome()/nivar-wizard,
/// Windows StateHome()\nivar-wizard\state.
std::filesystem::path WizardStateHome();

/// WizardDataHome()/backups: the folder that holds one folder per backup.
std::filesystem::path BackupsHome();

/// WizardDataHome()/plans: where the demo keeps what the wizard wrote to
/// the simulated gateway, as backup folders to restore on site.
std::filesystem::path PlansHome();

/// WizardStateHome()/drafts: the installer's edits not yet written to a
/// gateway, one file per gateway. State, not data: a draft matters only
/// until the next write, and a backup of the home folder need not keep it.
std::filesystem::path DraftsHome();

}  // namespace nivar
