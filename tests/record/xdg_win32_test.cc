// Where the wizard's folders are on Windows: below the Local AppData known
// folder, whatever the environment says.

#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "record/xdg.h"

namespace nivar {
namespace {

std::filesystem::path KnownLocalAppData() {
  PWSTR found = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &found))) out = found;
  CoTaskMemFree(found);
  return out;
}

TEST(DataFolders, BelowLocalAppDataNotTheEnvironment) {
  const auto local = KnownLocalAppData();
  ASSERT_FALSE(local.empty());
  // A variable that points elsewhere changes nothing.
  _wputenv_s(L"LOCALAPPDATA", L"C:\\elsewhere");
  _wputenv_s(L"XDG_DATA_HOME", L"C:\\elsewhere");
  EXPECT_EQ(DataHome(), local);
  EXPECT_EQ(BackupsHome(), local / L"nivar-wizard" / L"backups");
  EXPECT_EQ(PlansHome(), local / L"nivar-wizard" / L"plans");
  EXPECT_EQ(DraftsHome(), local / L"nivar-wizard" / L"state" / L"drafts");
}

}  // namespace
}  // namespace nivar
