/*
 * Resolves the per-user data and state folders from the environment on each call, falling back to
 * a folder under HOME; an empty path means neither gave one, and the wizard's folders pass it on.
 */
#include <cstdlib>
#include <string_view>

#include "record/xdg.h"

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

std::filesystem::path WizardDataHome() {
  const auto data = DataHome();
  // Appending to an empty path would give the relative "nivar-wizard", which resolves against the
  // working directory.
  return data.empty() ? data : data / "nivar-wizard";
}

std::filesystem::path WizardStateHome() {
  const auto state = StateHome();
  return state.empty() ? state : state / "nivar-wizard";
}

}  // namespace nivar
