/*
 * Works out the user's folders from the environment at each call; it only composes paths and
 * creates nothing. An empty path means that no base folder was found, and the wizard's own folders
 * pass it on.
 */
#include "record/xdg.h"

#include <cstdlib>
#include <string_view>

namespace nivar {
namespace {

// The XDG rule: a relative value is invalid and is ignored, as if unset.
std::filesystem::path BaseFolder(const char* variable, std::string_view fallback_under_home) {
  if (const char* set = std::getenv(variable); set != nullptr && set[0] == '/')
    return std::filesystem::path(set);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::filesystem::path(home) / fallback_under_home;
}

}  // namespace

std::filesystem::path DataHome() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path StateHome() { return BaseFolder("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path BackupsHome() {
  const auto data = DataHome();
  // Appending to an empty path would give the relative "nivar-wizard/backups", which depends on
  // the directory the wizard was started in.
  if (data.empty()) return {};
  return data / "nivar-wizard" / "backups";
}

std::filesystem::path PlansHome() {
  const auto data = DataHome();
  if (data.empty()) return {};
  return data / "nivar-wizard" / "plans";
}

std::filesystem::path DraftsHome() {
  const auto state = StateHome();
  if (state.empty()) return {};
  return state / "nivar-wizard" / "drafts";
}

}  // namespace nivar
