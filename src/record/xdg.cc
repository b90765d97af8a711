#include "record/xdg.h"

// The wizard's folders below the system's base folders (xdg_posix.cc,
// xdg_win32.cc).

namespace nivar {
namespace {

std::filesystem::path Below(const std::filesystem::path& base, const char* name) {
  if (base.empty()) return {};
  return base / name;
}

}  // namespace

std::filesystem::path BackupsHome() { return Below(WizardDataHome(), "backups"); }

std::filesystem::path PlansHome() { return Below(WizardDataHome(), "plans"); }

std::filesystem::path DraftsHome() { return Below(WizardStateHome(), "drafts"); }

}  // namespace nivar
