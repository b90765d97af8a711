// Where the wizard's folders are, by the XDG rule.

#include "record/xdg.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace nivar {
namespace {

using testing::ScopedEnv;

// Each row gives XDG_DATA_HOME and XDG_STATE_HOME the same value, so one column drives both: an
// absolute path comes back unchanged from both functions, while any other value falls back to two
// different folders below HOME.
TEST(Xdg, FoldersByTheRule) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string data, state;
  };
  const Case cases[] = {
      {"/srv/data", "/home/ana", "/srv/data", "/srv/data"},
      // Unset, empty or relative: the XDG rule says to ignore it.
      {std::nullopt, "/home/ana", "/home/ana/.local/share", "/home/ana/.local/state"},
      {"", "/home/ana", "/home/ana/.local/share", "/home/ana/.local/state"},
      {"data", "/home/ana", "/home/ana/.local/share", "/home/ana/.local/state"},
      {"~/data", "/home/ana", "/home/ana/.local/share", "/home/ana/.local/state"},
      {"/srv/data", std::nullopt, "/srv/data", "/srv/data"},
      // Nothing to go by.
      {std::nullopt, std::nullopt, "", ""},
      {"rel", "", "", ""},
  };
  for (const auto& c : cases) {
    // The four lookups must run while these three objects are in scope, since they hold the row's
    // environment.
    ScopedEnv data("XDG_DATA_HOME", c.xdg), state("XDG_STATE_HOME", c.xdg), home("HOME", c.home);
    const std::string where = c.xdg.value_or("(unset)") + " / " + c.home.value_or("(unset)");
    EXPECT_EQ(DataHome(), c.data) << where;
    EXPECT_EQ(StateHome(), c.state) << where;
    // An empty base must stay empty here. Joining the sub-folders to it anyway would give the
    // relative path nivar-wizard/backups, and backups would land below the current folder.
    EXPECT_EQ(BackupsHome(), c.data.empty()
                                 ? std::filesystem::path()
                                 : std::filesystem::path(c.data) / "nivar-wizard" / "backups")
        << where;
    EXPECT_EQ(DraftsHome(), c.state.empty()
                                ? std::filesystem::path()
                                : std::filesystem::path(c.state) / "nivar-wizard" / "drafts")
        << where;
  }
}

}  // namespace
}  // namespace nivar
