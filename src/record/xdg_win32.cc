#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "record/xdg.h"

namespace nivar {

std::filesystem::path DataHome() {
  // The known folder, not %LOCALAPPDATA%: the environment is the caller's
  // to set, and a folder redirected by policy is found only this way.
  PWSTR found = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &found)) &&
      found != nullptr && found[0] != L'\0')
    out = std::filesystem::path(found);
  CoTaskMemFree(found);
  return out;
}

std::filesystem::path StateHome() { return DataHome(); }

std::filesystem::path WizardDataHome() {
  const auto data = DataHome();
  return data.empty() ? data : data / L"nivar-wizard";
}

std::filesystem::path WizardStateHome() {
  const auto state = StateHome();
  return state.empty() ? state : state / L"nivar-wizard" / L"state";
}

}  // namespace nivar
